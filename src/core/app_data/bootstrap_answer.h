#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace solvane {

// What the account service's bootstrap answer says about the signed-in user, read leniently: a member of
// another type than expected reads as empty, and the lists keep only their objects.
struct BootstrapAnswer {
    using Json = nlohmann::ordered_json;

    Json info = Json::object();
    Json invite = Json::object();
    Json notice = Json::object();
    Json nodes = Json::array();
    Json plans = Json::array();
    Json paymentMethods = Json::array();
    std::optional<QString> subscribeType;
    Json subscribeData = Json::object(); // the engine configuration of the subscription
    // The plan whose "id" is the user's "plan_id" (integers, or texts holding one), else the first plan; an
    // empty object when there are no plans.
    Json currentPlan = Json::object();
};

// Reads the answer's "data" object when it has one, else the answer itself; none reads as an empty answer.
BootstrapAnswer readBootstrapAnswer(const std::optional<nlohmann::ordered_json>& answer);

} // namespace solvane

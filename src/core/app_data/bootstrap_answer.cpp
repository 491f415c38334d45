/*
 * Turns the account service's bootstrap JSON into a BootstrapAnswer. The payload is unwrapped
 * first, then each member is read through the lenient helpers, and lists are filtered down to
 * their objects. The current plan is chosen last, because it needs both the info object and the
 * plan list.
 */
#include "app_data/bootstrap_answer.h"

#include "utils/lenient_json.h"

namespace solvane {
namespace {

using Json = BootstrapAnswer::Json;

Json objectItems(const Json& value) {
    Json items = Json::array();
    if (value.is_array())
        for (const auto& item : value)
            if (item.is_object())
                items.push_back(item);
    return items;
}

// An integer, or a value whose text form parses as one.
std::optional<qint64> planIdOf(const Json& value) {
    if (value.is_number_integer())
        return lenient::intOf(value);
    const auto text = lenient::textFormOf(value);
    if (!text)
        return std::nullopt;
    bool ok = false;
    // Surrounding blanks are allowed, so " 7 " gives 7, while "7.5" or an empty text gives no id.
    const qint64 parsed = text->trimmed().toLongLong(&ok);
    return ok ? std::optional(parsed) : std::nullopt;
}

} // namespace

BootstrapAnswer readBootstrapAnswer(const std::optional<Json>& answer) {
    Json payload = answer.value_or(Json::object());
    // Json(inner) builds a complete copy before payload is overwritten, since inner may refer into
    // payload.
    if (const Json& inner = lenient::member(payload, "data"); inner.is_object())
        payload = Json(inner);

    BootstrapAnswer read;
    read.info = lenient::objectAt(payload, "info");
    read.invite = lenient::objectAt(payload, "invite");
    read.notice = lenient::objectAt(payload, "notice");
    read.nodes = objectItems(lenient::member(payload, "servers"));
    read.plans = objectItems(lenient::member(payload, "plans"));
    const Json subscribe = lenient::objectAt(payload, "subscribe");
    read.subscribeType = lenient::textFormOf(lenient::member(subscribe, "type"));
    read.subscribeData = lenient::objectAt(subscribe, "data");
    read.paymentMethods = objectItems(lenient::member(payload, "payment_methods"));

    if (!read.plans.empty()) {
        read.currentPlan = read.plans.front();
        // An unreadable plan_id must skip the search: two empty optionals compare equal, so a plan
        // without a usable id would otherwise match.
        if (const auto planId = planIdOf(lenient::member(read.info, "plan_id")))
            for (const auto& plan : read.plans)
                if (planIdOf(lenient::member(plan, "id")) == planId) {
                    read.currentPlan = plan;
                    break;
                }
    }
    return read;
}

} // namespace solvane

/*
 * Turns a modal dialog into an awaitable call: ask() publishes the request and suspends until
 * finish() resolves its completion.
 */
#include "services/dialog_service.h"

namespace solvane::app {

DialogService::DialogService(QObject* parent) : QObject(parent) {}

QCoro::Task<int> DialogService::ask(Request request) {
    if (request_)
        finish(kDismissed);
    request_ = std::move(request);
    Completion<int> answer;
    answer_ = answer;
    emit changed();
    co_return co_await answer;
}

void DialogService::answer(int index) {
    if (request_ && index >= 0 && index < request_->buttons.size())
        finish(index);
}

void DialogService::dismiss() {
    if (request_ && request_->dismissible)
        finish(kDismissed);
}

void DialogService::finish(int index) {
    request_.reset();
    // Copied before changed() goes out, because a slot may call ask() and overwrite answer_.
    Completion<int> answer = answer_;
    emit changed();
    answer.setValue(index);
}

} // namespace solvane::app

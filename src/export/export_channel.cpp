/*
 * Passes one result between threads through a State that the receiver and its senders share, with
 * its fields read and written under its mutex. Senders count themselves in and out, and send,
 * progress and the end of the last sender wake wait_for. Once the wait is over `listening` is
 * false, so a late send learns that nobody will take its result.
 */
#include "export/export_channel.hpp"

namespace quorvale {

struct ExportSender::State {
    std::mutex mutex;
    std::condition_variable changed;
    int senders = 0;
    bool listening = true;
    std::optional<ExportResult> result;
    std::chrono::steady_clock::time_point progressed{};
};

ExportSender::ExportSender(std::shared_ptr<State> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
}

ExportSender::ExportSender(const ExportSender& other) : ExportSender(other.state_) {}

ExportSender& ExportSender::operator=(const ExportSender& other) {
    if (other.state_ != state_) {
        // The copy signs on to the new state first; after the swap its destructor signs off from
        // the old one.
        ExportSender keep(other);
        std::swap(state_, keep.state_);
    }
    return *this;
}

ExportSender::~ExportSender() {
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->changed.notify_all();
}

bool ExportSender::send(ExportResult result) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->listening || state_->result) return false;
    state_->result = std::move(result);
    state_->changed.notify_all();
    return true;
}

void ExportSender::progress() const {
    std::lock_guard lock(state_->mutex);
    state_->progressed = std::chrono::steady_clock::now();
    state_->changed.notify_all();
}

ExportReceiver::ExportReceiver() : state_(std::make_shared<ExportSender::State>()) {}

ExportReceiver::~ExportReceiver() {
    std::lock_guard lock(state_->mutex);
    state_->listening = false;
}

ExportSender ExportReceiver::sender() const { return ExportSender(state_); }

std::optional<ExportResult> ExportReceiver::wait_for(std::chrono::milliseconds quiet) {
    std::unique_lock lock(state_->mutex);
    state_->progressed = std::chrono::steady_clock::now();
    const auto done = [&] { return state_->result || state_->senders == 0; };
    for (;;) {
        // With a quiet time of 30 s and a step at 20 s, the wait wakes at 30 s, sees a newer time
        // and goes on until 50 s.
        const auto since = state_->progressed;
        if (state_->changed.wait_until(lock, since + quiet, done)) break;
        if (state_->progressed == since) break;  // a whole quiet time without a step
    }
    state_->listening = false;
    return state_->result;
}

}  // namespace quorvale

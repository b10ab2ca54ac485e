// The one hand-over between the printing step (event-loop thread) and the
// export that waits for it (a worker). Any number of senders, one receiver;
// the wait ends early once every sender is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvale {

// The written file's path, or one error text.
struct ExportResult {
    bool ok = false;
    std::string text;
};

class ExportSender {
public:
    ExportSender(const ExportSender& other);
    ExportSender& operator=(const ExportSender& other);
    ~ExportSender();
    // False when the receiver no longer listens or already has a result.
    bool send(ExportResult result) const;
    // The work went a step further: the receiver's quiet time starts again.
    void progress() const;

private:
    friend class ExportReceiver;
    struct State;
    explicit ExportSender(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

class ExportReceiver {
public:
    ExportReceiver();
    ~ExportReceiver();
    ExportReceiver(const ExportReceiver&) = delete;
    ExportReceiver& operator=(const ExportReceiver&) = delete;
    ExportSender sender() const;
    // The first result; nothing when no sender is left, or when `quiet`
    // passes with no step forward (no sender's `progress()`).
    std::optional<ExportResult> wait_for(std::chrono::milliseconds quiet);

private:
    std::shared_ptr<ExportSender::State> state_;
};

}  // namespace quorvale

// On the build host the collection stays in memory, so that steps run in native tests
// log as they do in the engine.
#include "run/run_log.h"

RunLog::~RunLog() = default;

bool RunLog::OpenCollection() {
    open_ = true;
    return true;
}

void RunLog::CloseCollection() {
    open_ = false;
    pending_.clear();
}

bool RunLog::collectionIsOpen() const { return open_; }

void RunLog::collect(std::string_view utf8) { pending_ += utf8; }

bool RunLog::readCollected(const std::function<bool(const char*, size_t)>& sink) const {
    return pending_.empty() || sink(pending_.data(), pending_.size());
}

#pragma once
// Block encoding on several threads: compressing the data area is nearly all of a
// build's work, and blocks are compressed independently, so each worker takes the next
// block while the writer emits finished ones in their original order. The bytes are the
// same as one thread's.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "package/package_writer.h"

class ParallelBlockEncoder : public BlockEncoder {
public:
    explicit ParallelBlockEncoder(unsigned threads);
    ~ParallelBlockEncoder() override;

    void start(const EntrySourceOptions& options, Emit emit) override;
    bool push(std::string& raw) override;
    bool finish() override;

private:
    struct Job {
        std::string raw, framed;
        bool taken = false, done = false;
    };
    void work();
    // Emits the oldest block once it is done; false when emitting failed.
    bool emitOldest(std::unique_lock<std::mutex>& lock);
    void stop();

    unsigned threadCount_;
    size_t maxInFlight_;
    EntrySourceOptions options_;
    uint8_t key_[8] = {};
    Emit emit_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Job>> jobs_;   // in stream order
    std::vector<std::string> spare_;          // raw buffers to hand back to the writer
    bool stopping_ = false;
    bool ok_ = true;
};

/*
 * start launches the workers over a job deque kept in stream order and guarded by one mutex and
 * condition variable. push queues a raw block and, at the in-flight limit, emits finished blocks
 * from the front. finish emits everything left and joins the workers. A failed emit sets ok_ to
 * false, after which push and finish return false.
 */
#include "builder/parallel_encoder.h"

#include <algorithm>
#include <cstring>

// With 4 threads, up to 10 blocks may be queued or in work before push waits.
ParallelBlockEncoder::ParallelBlockEncoder(unsigned threads)
    : threadCount_(std::max(1u, threads)), maxInFlight_(2 * size_t(std::max(1u, threads)) + 2) {}

ParallelBlockEncoder::~ParallelBlockEncoder() { stop(); }

void ParallelBlockEncoder::start(const EntrySourceOptions& options, Emit emit) {
    stop();
    options_ = options;
    // The key is copied into the encoder's own buffer, so workers do not depend on the caller's
    // key storage.
    if (options.enciphered) {
        std::memcpy(key_, options.key, 8);
        options_.key = key_;
    }
    emit_ = std::move(emit);
    jobs_.clear();
    stopping_ = false;
    ok_ = true;
    for (unsigned i = 0; i < threadCount_; ++i) workers_.emplace_back([this] { work(); });
}

void ParallelBlockEncoder::work() {
    // Each worker keeps its own compression state and cipher from block to block.
    ZlibDeflater deflater;
    PackageCipher cipher;
    if (options_.enciphered) cipher.setKey(options_.key);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        auto next = std::find_if(jobs_.begin(), jobs_.end(), [](const auto& j) { return !j->taken; });
        if (next == jobs_.end()) {
            if (stopping_) return;
            changed_.wait(lock);
            continue;
        }
        Job& job = **next;
        job.taken = true;
        lock.unlock();
        // Encoding runs without the lock, so other workers can take jobs and the writer can queue
        // or emit meanwhile.
        encodeBlock(job.raw, options_, deflater, cipher, job.framed);
        lock.lock();
        job.done = true;
        changed_.notify_all();
    }
}

bool ParallelBlockEncoder::emitOldest(std::unique_lock<std::mutex>& lock) {
    // Only the front block may be emitted, which keeps the output in order even when later blocks
    // finish first.
    changed_.wait(lock, [this] { return jobs_.front()->done; });
    std::unique_ptr<Job> job = std::move(jobs_.front());
    jobs_.pop_front();
    // The sink is the writer's: emit without holding the workers up.
    lock.unlock();
    bool emitted = ok_ && emit_(job->framed);
    lock.lock();
    ok_ = ok_ && emitted;
    job->raw.clear();
    spare_.push_back(std::move(job->raw));
    return ok_;
}

bool ParallelBlockEncoder::push(std::string& raw) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (ok_ && jobs_.size() >= maxInFlight_) emitOldest(lock);
    if (!ok_) return false;
    auto job = std::make_unique<Job>();
    job->raw.swap(raw);
    // Hands the writer a used buffer, so its capacity is reused for the next block.
    if (!spare_.empty()) {
        raw.swap(spare_.back());
        spare_.pop_back();
    }
    jobs_.push_back(std::move(job));
    changed_.notify_all();
    return true;
}

bool ParallelBlockEncoder::finish() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (ok_ && !jobs_.empty()) emitOldest(lock);
    }
    // Captured before stop, which clears the jobs.
    bool ok = ok_;
    stop();
    return ok;
}

void ParallelBlockEncoder::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Blocks not yet taken are dropped; the ones being encoded end on their own.
        for (auto& job : jobs_) job->taken = true;
        changed_.notify_all();
    }
    for (auto& t : workers_) t.join();
    workers_.clear();
    jobs_.clear();
}

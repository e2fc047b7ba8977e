// The background thread of a byte stream that reports waiting data to a
// callback (asynchronous receive and non-blocking mode).
#pragma once

#include "net/CRVio.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace net_detail {

// Sleeps until resumed, then waits for data on the stream and calls the
// callback under FLock; it never reads data itself. When its loop ends it
// closes the stream. Pause takes FLock, so once it returns no callback runs.
// The destructor stops and joins the thread; it must not run on the thread.
class TAsyncReceiveThread {
public:
    TAsyncReceiveThread(TCRVio* Vio, TCRVio::TAsyncCallback Callback, TBytes* Buffer, int Offset, int Size);
    ~TAsyncReceiveThread();
    TAsyncReceiveThread(const TAsyncReceiveThread&) = delete;
    TAsyncReceiveThread& operator=(const TAsyncReceiveThread&) = delete;

    void Restart(TCRVio* Vio, TCRVio::TAsyncCallback Callback, TBytes* Buffer, int Offset, int Size);
    void Pause();
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    void Resume();
    bool HasCallback();
    bool IsCurrentThread() const { return std::this_thread::get_id() == FThread.get_id(); }
    void Join();

    TBytes* Buffer() const { return FBuffer; }
    int Offset() const { return FOffset; }
    int Size() const { return FSize; }

private:
    void Execute();
    bool WaitResumed();

    std::recursive_mutex FLock; // the callback may call EndReceive, which pauses
    std::mutex FEventLock;
    std::condition_variable FEventCond;
    bool FResumed = false; // the manual-reset "resumed" event
    std::atomic<bool> FTerminated{false};
    TCRVio* FVio;
    TCRVio::TAsyncCallback FCallbackProc;
    TBytes* FBuffer;
    int FOffset;
    int FSize;
    std::thread FThread;
};

} // namespace net_detail

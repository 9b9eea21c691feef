/*
 * Exercises the task scheduler from the bottom up: the ring buffer, the timer queue driven by
 * hand, a scheduler running on its own thread, and the event loop that owns several. The threaded
 * tests share one pattern: a RunningScheduler runs the loop, tasks and callbacks report through a
 * Counter, and sync() acts as a barrier before the test thread reads what the scheduler thread
 * wrote. Where the queue has to be full, a Gate first blocks the scheduler thread so that nothing
 * is drained while the test fills it.
 */
#include <QtTest>

#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "CastrelTestUtil.h"
#include "EventLoop.h"
#include "RingBuffer.h"
#include "SelectTaskScheduler.h"
#include "Timer.h"
#include "SkipUnlessCi.h"

using castreltest::Counter;

namespace {

// A gate a task can block on, so the scheduler thread stays busy without the
// test sleeping.
struct Gate
{
    // Guards both flags. One condition variable serves both directions, so each wait checks its
    // own flag and notify_all is used.
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;

    // Runs on the scheduler thread and holds it until release(). If release() came first, open is
    // already true and the wait returns at once.
    void enterAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

// A scheduler on a thread of the test's own.
struct RunningScheduler
{
    // Must stay declared before thread: members are initialised in declaration order, and the new
    // thread uses scheduler immediately.
    std::shared_ptr<xop::SelectTaskScheduler> scheduler = std::make_shared<xop::SelectTaskScheduler>(0);
    std::thread thread{[this] { scheduler->Start(); }};
    ~RunningScheduler()
    {
        scheduler->Stop();
        thread.join();
    }
    // Runs fn on the scheduler thread and waits for it.
    void sync(const std::function<void()>& fn = {})
    {
        // Lives on this stack frame and is captured by reference, as fn is, so sync() has to wait
        // for the task before returning. With an empty fn the call is a pure barrier.
        Counter done;
        scheduler->AddTriggerEvent([&] {
            if (fn)
                fn();
            done.add();
        });
        done.waitFor(1);
    }
};

}  // namespace

class TestTaskScheduler : public QObject
{
    Q_OBJECT
private slots:
    void ringBuffer()
    {
        xop::RingBuffer<int> ring(3);
        QVERIFY(ring.IsEmpty());
        int out = 0;
        QVERIFY(!ring.Pop(out));
        QVERIFY(ring.Push(1) && ring.Push(2) && ring.Push(3));
        QVERIFY(ring.IsFull());
        QVERIFY(!ring.Push(4));
        QVERIFY(ring.Pop(out) && out == 1);
        // After 1 was popped, slot 0 is the only free one. The ring now holds 2, 3, 5 in age order
        // although 5 sits in the first slot, and the pops below must follow age, not position.
        QVERIFY(ring.Push(5));  // wraps around to slot 0
        std::vector<int> rest;
        while (ring.Pop(out))
            rest.push_back(out);
        QCOMPARE(rest, (std::vector<int>{2, 3, 5}));
        QCOMPARE(ring.Size(), 0);
    }

    // Tasks of several producer threads all run on the scheduler thread, and
    // each producer's tasks in the order it queued them.
    void tasksFromSeveralThreadsRunInOrder()
    {
        RunningScheduler rs;
        std::thread::id schedulerThread;
        rs.sync([&] { schedulerThread = std::this_thread::get_id(); });

        constexpr int kProducers = 4;
        constexpr int kTasks = 2000;
        std::vector<std::vector<int>> seen(kProducers);  // touched only on the scheduler thread
        std::atomic<int> wrongThread{0};
        Counter done;
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < kTasks; ++i) {
                    // A refused task returns false and is offered again, so every producer
                    // delivers exactly kTasks. p and i are captured by value because the task may
                    // run after the loop has moved on.
                    while (!rs.scheduler->AddTriggerEvent([&, p, i] {
                        if (std::this_thread::get_id() != schedulerThread)
                            ++wrongThread;
                        seen[p].push_back(i);
                        done.add();
                    })) {
                        std::this_thread::yield();
                    }
                }
            });
        }
        for (auto& t : producers)
            t.join();
        QVERIFY(done.waitFor(kProducers * kTasks));
        QCOMPARE(wrongThread.load(), 0);
        // The last done.add() happens inside its task, so this waits until that task has finished
        // before seen is read on the test thread.
        rs.sync();
        for (int p = 0; p < kProducers; ++p) {
            QCOMPARE(int(seen[p].size()), kTasks);
            for (int i = 0; i < kTasks; ++i)
                QCOMPARE(seen[p][i], i);
        }
    }

    // While the thread is busy, 50,000 tasks are accepted and the next one is
    // refused; once drained, tasks are accepted again.
    void fullTriggerQueueRefusesTask()
    {
        RunningScheduler rs;
        Gate gate;
        QVERIFY(rs.scheduler->AddTriggerEvent([&] { gate.enterAndWait(); }));
        // Filling may start only once the gate task is running. Until then it could still occupy a
        // slot, and one of the kTriggerQueueSize tasks below would be refused.
        gate.waitEntered();
        Counter ran;
        for (int i = 0; i < xop::TaskScheduler::kTriggerQueueSize; ++i)
            QVERIFY(rs.scheduler->AddTriggerEvent([&] { ran.add(); }));
        QVERIFY(!rs.scheduler->AddTriggerEvent([&] { ran.add(); }));
        gate.release();
        QVERIFY(ran.waitFor(xop::TaskScheduler::kTriggerQueueSize));
        QVERIFY(rs.scheduler->AddTriggerEvent([&] { ran.add(); }));
        // 50,000 tasks from the filling plus the one just accepted make 50,001. The refused task
        // must not be counted, which the exact comparison after sync() confirms.
        QVERIFY(ran.waitFor(xop::TaskScheduler::kTriggerQueueSize + 1));
        rs.sync();
        QCOMPARE(ran.get(), xop::TaskScheduler::kTriggerQueueSize + 1);
    }

    // A task that finds the queue full is not lost: it runs from the timers.
    void runSoonFallsBackToTimerWhenQueueFull()
    {
        RunningScheduler rs;
        Gate gate;
        QVERIFY(rs.scheduler->AddTriggerEvent([&] { gate.enterAndWait(); }));
        gate.waitEntered();
        Counter ran;
        for (int i = 0; i < xop::TaskScheduler::kTriggerQueueSize; ++i)
            QVERIFY(rs.scheduler->AddTriggerEvent([&] { ran.add(); }));
        Counter late;
        // The queue is full and the thread is blocked, so this task cannot enter the queue and has
        // to take the other route.
        rs.scheduler->RunSoon([&] { late.add(); });
        gate.release();
        QVERIFY(late.waitFor(1));
        QVERIFY(ran.waitFor(xop::TaskScheduler::kTriggerQueueSize));
        rs.sync();
        // Exactly one run: the fallback must not execute the task twice.
        QCOMPARE(late.get(), 1);
    }

    void timerQueueOrderAndRepeat()
    {
        xop::TimerQueue queue;
        // -1 means that no timer is armed, as opposed to 0 for one that is due now.
        QCOMPARE(queue.GetTimeRemaining(), int64_t(-1));
        std::vector<int> fired;
        int repeats = 0;
        // Added in this order, so a's expiry is never later than b's; with
        // equal expiries the lower id must still come first.
        xop::TimerId a = queue.AddTimer([&] { fired.push_back(1); return false; });
        xop::TimerId b = queue.AddTimer([&] { fired.push_back(2); return false; });
        // Returning true keeps the timer armed. repeats becomes 1, 2, 3, so the callback returns
        // true, true, false and fires three times; with one shot each from a and b that makes the
        // five entries checked below.
        queue.AddTimer([&] { fired.push_back(3); return ++repeats < 3; });
        QCOMPARE(b, a + 1);
        QVERIFY(queue.GetTimeRemaining() <= 100 && queue.GetTimeRemaining() >= 0);
        // No thread drives this queue. The comma expression calls HandleTimerEvent on each poll of
        // the macro and then tests the count.
        QTRY_VERIFY_WITH_TIMEOUT((queue.HandleTimerEvent(), repeats == 3), 5000);
        QCOMPARE(fired.size(), size_t(5));
        QCOMPARE(fired[0], 1);
        QCOMPARE(fired[1], 2);
        QCOMPARE(fired[2], 3);
        QCOMPARE(fired[3], 3);
        QCOMPARE(fired[4], 3);
        // All three returned false in the end: nothing is left.
        QCOMPARE(queue.GetTimeRemaining(), int64_t(-1));
    }

    void timerRemovedAndTimerAddedFromCallback()
    {
        xop::TimerQueue queue;
        int removedFired = 0;
        int childFired = 0;
        // Would repeat for ever if it stayed armed, so a failed removal would show both in
        // removedFired and in the final -1.
        xop::TimerId removed = queue.AddTimer([&] { ++removedFired; return true; });
        queue.AddTimer([&] {
            // A callback may arm another timer of its own queue.
            queue.AddTimer([&] { ++childFired; return false; });
            return false;
        });
        queue.RemoveTimer(removed);
        QTRY_VERIFY_WITH_TIMEOUT((queue.HandleTimerEvent(), childFired == 1), 5000);
        QCOMPARE(removedFired, 0);
        QCOMPARE(queue.GetTimeRemaining(), int64_t(-1));
    }

    void timersFireOnTheSchedulerThread()
    {
        RunningScheduler rs;
        std::thread::id schedulerThread;
        // The id has to be known before the timer is added, since the callback compares against
        // it.
        rs.sync([&] { schedulerThread = std::this_thread::get_id(); });
        Counter fired;
        std::atomic<bool> onThread{true};
        rs.scheduler->AddTimer([&] {
            onThread = onThread && std::this_thread::get_id() == schedulerThread;
            fired.add();
            // Evaluated after add(): the first firing gives 1 < 2 and repeats, the second gives 2
            // < 2 and ends the timer.
            return fired.get() < 2;
        });
        QVERIFY(fired.waitFor(2));
        QVERIFY(onThread.load());
        // fired reaches 2 before the callback has returned false. Waiting for a later task lets
        // the scheduler drop the timer first, so the queue reads as empty below.
        rs.sync();
        QCOMPARE(rs.scheduler->GetTimerQueue().GetTimeRemaining(), int64_t(-1));
    }

    // Descriptors numbered above 1024 (beyond an fd_set) are watched too.
    void descriptorsAbove1024()
    {
        rlimit lim;
        getrlimit(RLIMIT_NOFILE, &lim);
        // Only the soft limit is raised, and no further than the hard limit. 1200 leaves room for
        // the filler up to 1100 plus the descriptors opened afterwards.
        if (lim.rlim_cur < 1200) {
            lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 2048);
            setrlimit(RLIMIT_NOFILE, &lim);
        }
        if (lim.rlim_cur < 1200)
            SKIP_UNLESS_CI("cannot open enough descriptors here");
        std::vector<int> filler;
        // dup returns the lowest free number, so keeping each copy open fills the gaps until 1100
        // is reached. Descriptors opened after that, including the socket pair, land above 1024.
        int probe = ::dup(0);
        while (probe >= 0 && probe < 1100) {
            filler.push_back(probe);
            probe = ::dup(0);
        }
        QVERIFY(probe >= 1100);
        filler.push_back(probe);

        RunningScheduler rs;
        int pair[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
        QVERIFY(pair[0] > 1024 && pair[1] > 1024);
        Counter reads;
        auto channel = std::make_shared<xop::Channel>(pair[0]);
        channel->SetReadCallback([&] {
            // MSG_DONTWAIT keeps a wakeup without data from blocking the scheduler thread.
            char buf[16];
            if (::recv(pair[0], buf, sizeof(buf), MSG_DONTWAIT) > 0)
                reads.add();
        });
        channel->EnableReading();
        rs.scheduler->UpdateChannel(channel);
        QVERIFY(::send(pair[1], "x", 1, 0) == 1);
        QVERIFY(reads.waitFor(1));
        rs.scheduler->RemoveChannel(channel);
        // Lets a dispatch round already under way finish before the descriptors are closed, as the
        // read callback still uses pair[0].
        rs.sync();
        ::close(pair[0]);
        ::close(pair[1]);
        for (int fd : filler)
            ::close(fd);
    }

    // One socket ready for both: read before write in the same round; and a
    // channel whose interest drops to none is no longer dispatched.
    void dispatchOrderAndRemovalByEmptyMask()
    {
        RunningScheduler rs;
        int pair[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) == 0);
        std::mutex mutex;
        std::vector<char> order;
        Counter rounds;
        auto channel = std::make_shared<xop::Channel>(pair[0]);
        channel->SetReadCallback([&] {
            char buf[16];
            // Empties the socket; it is non-blocking, so recv fails once no data is left and the
            // loop ends.
            while (::recv(pair[0], buf, sizeof(buf), 0) > 0) {
            }
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back('r');
        });
        channel->SetWriteCallback([&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back('w');
            }
            // Dropping the interest from inside the callback matters: an idle socket stays
            // writable, so 'w' would otherwise be recorded round after round.
            channel->SetEvents(xop::EVENT_NONE);
            rs.scheduler->UpdateChannel(channel);
            rounds.add();
        });
        // Sent before the channel is registered, so the first poll finds the socket readable and
        // writable together.
        QVERIFY(::send(pair[1], "x", 1, 0) == 1);
        channel->SetEvents(xop::EVENT_IN | xop::EVENT_OUT);
        rs.scheduler->UpdateChannel(channel);
        QVERIFY(rounds.waitFor(1));
        // Makes the socket readable again. Were the channel still watched, another 'r' would
        // follow; the two barriers below give the loop time to show it.
        QVERIFY(::send(pair[1], "y", 1, 0) == 1);
        rs.sync();
        rs.sync();
        {
            std::lock_guard<std::mutex> lock(mutex);
            QCOMPARE(std::string(order.begin(), order.end()), std::string("rw"));
        }
        ::close(pair[0]);
        ::close(pair[1]);
    }

    // With one thread every call gets scheduler 0. With more, 0 is left out and the rest take
    // turns: three threads give 1, 2, 1, 2, while two leave only 1.
    void roundRobin_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<QVector<int>>("ids");
        QTest::newRow("one thread") << 1 << QVector<int>{0, 0, 0, 0};
        QTest::newRow("two threads") << 2 << QVector<int>{1, 1, 1, 1};
        QTest::newRow("three threads") << 3 << QVector<int>{1, 2, 1, 2};
    }
    void roundRobin()
    {
        QFETCH(int, threads);
        QFETCH(QVector<int>, ids);
        xop::EventLoop loop(static_cast<uint32_t>(threads));
        QVector<int> got;
        for (int i = 0; i < ids.size(); ++i)
            got << loop.GetTaskScheduler()->GetId();
        QCOMPARE(got, ids);
    }

    // Destroying the loop ends every thread, also with work still queued.
    void destroyingTheLoopEndsItsThreads()
    {
        // Observes a scheduler without keeping it alive, so it expires only if the loop's
        // destructor lets go of the last reference. ran is declared outside the block to outlive
        // the tasks that use it.
        std::weak_ptr<xop::TaskScheduler> weak;
        Counter ran;
        {
            xop::EventLoop loop(3);
            weak = loop.GetTaskScheduler();
            QVERIFY(loop.AddTriggerEvent([&] { ran.add(); }));
            QVERIFY(ran.waitFor(1));
            // These timers never end by themselves, so the loop is destroyed with all 100 still
            // armed.
            for (int i = 0; i < 100; ++i)
                loop.AddTimer([] { return true; });
        }
        QVERIFY(weak.expired());
    }
};

QTEST_APPLESS_MAIN(TestTaskScheduler)
#include "tst_taskscheduler.moc"

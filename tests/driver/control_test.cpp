// The control procedure: loading and unloading, IOS registration results,
// workers waiting for Kernel32, thread records, end of session; nothing of the
// ring-0 layer is left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "driver/control_procedure.h"
#include "driver/driver_object.h"
#include "driver/framework/memory.h"
#include "driver/framework/status.h"
#include "driver/framework/thread_record.h"
#include "driver/framework/worker_thread.h"
#include "driver_fixture.h"
#include "platform/ring0/ring0.h"
#include "platform/ring0/sim.h"

using namespace svx;
using namespace std::chrono_literals;

namespace {

// Sends control messages to ControlProcedure through Message and judges the answers, the current
// driver object, its worker lists and the layer's counters. The test fixture requires that no
// driver exists at the start, attaches svxdrvDDB and records the counters; afterwards it destroys
// a driver still present and requires the same counters again. Most tests choose registration
// result 0, with which a driver loads and may also unload. Workers change the lists from their own
// threads, so tests read them through Count and poll with WaitFor.
uint32_t Message(uint32_t message, uint32_t edi = 0) {
  return ControlProcedure(message, 0, 0, 0, edi, 0);
}

// Runs once, or until stopped when asked to loop; installs an out-of-memory
// handler first, so that its thread gets a record.
class TestWorker : public WorkerThread {
 public:
  explicit TestWorker(bool loop = false) : loop_(loop) {}
  // Finish is called here, while loop_, the atomics and the Run override still exist; the base
  // destructor runs only after they are gone.
  ~TestWorker() override { Finish(); }
  std::atomic<int> runs{0};
  std::atomic<bool> started{false};

 protected:
  void Run() override {
    SetNewHandler(&Nothing);
    started = true;
    ++runs;
    while (loop_ && !stopRequested()) std::this_thread::sleep_for(1ms);
  }

 private:
  static void Nothing() {}
  bool loop_;
};

// A list's count as a walker sees it: under the list's lock, since the
// workers' threads change the lists.
uint32_t Count(ObjectList& list) {
  ListLock hold(list);
  return list.count();
}

// Polls up to 2000 times with a sleep of 1 ms, so at least two seconds pass before it gives up.
// The condition is evaluated once more for the result, so it must stay true, not just be true for
// a moment.
template <typename F>
bool WaitFor(F condition) {
  for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(1ms);
  return condition();
}

class ControlProcedureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DriverObject::Current(), nullptr);
    r0sim::Attach(&svxdrvDDB);
    // At this state a started worker gets its thread without a Kernel32 message; the test of
    // pending workers lowers the value after this.
    r0sim::SetInitState(0x60000000);
    before_ = drvtest::LayerCounts::Now();
  }
  void TearDown() override {
    StaticDestruct();  // also a driver that IOS kept resident
    // The result is held by the layer, not by the fixture, so one test's choice would otherwise
    // carry over into the next.
    r0sim::SetRegisterResult(ios::kRegisterLoaded);
    r0sim::Attach(nullptr);
    EXPECT_EQ(DriverObject::Current(), nullptr);
    EXPECT_EQ(drvtest::LayerCounts::Now(), before_);
  }
  drvtest::LayerCounts before_{};
};

TEST_F(ControlProcedureTest, DescriptorBlockAndRegistrationPacketFields) {
  // The length is given because the field is compared as exactly eight characters, without relying
  // on a terminator.
  EXPECT_EQ(std::string(svxdrvDDB.name, 8), "KorvVBus");
  EXPECT_EQ(svxdrvDDB.sdkVersion, 0x0400);
  EXPECT_EQ(svxdrvDDB.versionMajor, 1);
  EXPECT_EQ(svxdrvDDB.versionMinor, 1);
  EXPECT_EQ(svxdrvDDB.deviceNumber, 0);
  EXPECT_EQ(svxdrvDDB.initOrder, 0x80000000u);
  EXPECT_EQ(svxdrvDDB.control, &ControlProcedure);
  EXPECT_EQ(svxdrvDDB.referenceData, &svxdrvDRP);
  EXPECT_EQ(svxdrvDDB.size, 0x50u);
  EXPECT_EQ(std::string(svxdrvDRP.eyecatcher, 8), "XXXXXXXX");
  EXPECT_EQ(svxdrvDRP.loadGroupMask, 1u << 19);
  EXPECT_NE(svxdrvDRP.eventRoutine, nullptr);
  EXPECT_STREQ(svxdrvDRP.name, "KorvVBus");
  EXPECT_EQ(svxdrvDRP.busType, 1);
}

TEST_F(ControlProcedureTest, RegistrationResultDecidesWhetherTheDriverMayUnload) {
  // One load and one unload per result: kRegisterLoaded keeps the driver resident, so the exit is
  // refused; kRegisterAbort fails the init and leaves no driver, so the exit has nothing to
  // refuse; other values load and unload normally.
  struct Case {
    uint16_t result;
    uint32_t init;    // answer to the dynamic init
    bool loaded;      // a driver object afterwards
    uint32_t exit;    // answer to the dynamic exit
  } cases[] = {
      {ios::kRegisterLoaded, kOk, true, kErrInvalidParameter},
      {ios::kRegisterAbort, kErrInvalidParameter, false, kOk},
      {0, kOk, true, kOk},
      {2, kOk, true, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    r0sim::SetRegisterResult(c.result);
    EXPECT_EQ(Message(vmm::Sys_Dynamic_Device_Init), c.init);
    DriverObject* driver = DriverObject::Current();
    EXPECT_EQ(driver != nullptr, c.loaded);
    // Taken while the driver is loaded, so that a refused exit can be shown to have freed nothing.
    const uint64_t blocks = r0sim::LiveBlocks();
    EXPECT_EQ(Message(vmm::Sys_Dynamic_Device_Exit), c.exit);
    if (c.exit != kOk) {
      // Refused: everything stays as it was.
      EXPECT_EQ(DriverObject::Current(), driver);
      EXPECT_EQ(r0sim::LiveBlocks(), blocks);
      EXPECT_EQ(r0sim::BroadcastHooks(), before_.hooks + 1);
      // The refused exit left the driver alive; it is destroyed directly so that the next case
      // starts without one.
      StaticDestruct();
    }
    EXPECT_EQ(DriverObject::Current(), nullptr);
    EXPECT_EQ(drvtest::LayerCounts::Now(), before_);
  }
}

// Without a driver most messages answer kNoDriverObject, even the unknown 1234, but a thread's end
// is accepted and a device call gets its own error. Once a driver exists, 1234 answers kOk.
TEST_F(ControlProcedureTest, SecondInitConstructsOnceAndMessagesWithoutDriverAnswerNoDriver) {
  r0sim::SetRegisterResult(0);
  EXPECT_EQ(Message(vmm::VM_Init), kNoDriverObject);
  EXPECT_EQ(Message(vmm::Kernel32_Initialized), kNoDriverObject);
  EXPECT_EQ(Message(1234), kNoDriverObject);
  EXPECT_EQ(Message(vmm::Thread_Not_Executeable, 77), kOk);
  EXPECT_EQ(Message(vmm::W32_DEVICEIOCONTROL), kErrNotSupported);

  ASSERT_EQ(Message(vmm::Sys_Dynamic_Device_Init), kOk);
  DriverObject* driver = DriverObject::Current();
  ASSERT_NE(driver, nullptr);
  const uint64_t blocks = r0sim::LiveBlocks();
  // The second init must find the existing driver: same pointer, same number of heap blocks, and
  // still one broadcast hook above the starting count.
  ASSERT_EQ(Message(vmm::Sys_Dynamic_Device_Init), kOk);
  EXPECT_EQ(DriverObject::Current(), driver);
  EXPECT_EQ(r0sim::LiveBlocks(), blocks);
  EXPECT_EQ(r0sim::BroadcastHooks(), before_.hooks + 1);
  EXPECT_EQ(Message(vmm::Sys_Critical_Init), kOk);
  EXPECT_EQ(Message(vmm::VM_Init), kOk);
  EXPECT_EQ(Message(vmm::Destroy_VM), kOk);
  EXPECT_EQ(Message(1234), kOk);
  EXPECT_NE(driver->controlDevice(), nullptr);
  EXPECT_EQ(Message(vmm::W32_DEVICEIOCONTROL), kErrInvalidParameter);  // no parameters
  EXPECT_EQ(Message(vmm::Sys_Dynamic_Device_Exit), kOk);
}

TEST_F(ControlProcedureTest, WorkerStartedBeforeKernel32RunsAfterItsMessage) {
  r0sim::SetRegisterResult(0);
  // Set before the init, so that the control device's worker is held back as well.
  r0sim::SetInitState(0x40000000);
  ASSERT_EQ(Message(vmm::Sys_Dynamic_Device_Init), kOk);
  DriverObject* driver = DriverObject::Current();
  const uint32_t drivers = Count(driver->pendingWorkers());  // the control device's own
  TestWorker* worker = Create<TestWorker>();
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->Start(), kOk);
  // Start has succeeded but only queued the worker, so there is no thread handle yet.
  EXPECT_EQ(worker->thread(), 0u);
  EXPECT_EQ(Count(driver->pendingWorkers()), drivers + 1);
  // Gives a thread started too early the time to show itself in runs.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(worker->runs, 0);

  r0sim::SetInitState(0x50000000);
  EXPECT_EQ(Message(vmm::Kernel32_Initialized), kOk);
  // Checked without waiting: the pending list is already empty when the message returns.
  EXPECT_EQ(Count(driver->pendingWorkers()), 0u);
  ASSERT_TRUE(WaitFor([&] { return worker->IsStopped(); }));
  EXPECT_EQ(worker->runs, 1);
  EXPECT_EQ(r0sim::StackSizeOf(worker->thread()), 4096u);
  // The run is over, yet a second Start is still refused; a worker object runs once.
  EXPECT_EQ(worker->Start(), kThreadStarted);
  // Its thread's record goes when VMM reports the thread's end.
  EXPECT_TRUE(WaitFor([&] { return Count(driver->threadRecords()) == 0; }));
  EXPECT_EQ(Count(driver->runningWorkers()), drivers + 1);  // unloading deletes it
  EXPECT_EQ(Message(vmm::Sys_Dynamic_Device_Exit), kOk);
}

TEST_F(ControlProcedureTest, EndOfSessionStopsRunningWorkersButALogOffDoesNot) {
  r0sim::SetRegisterResult(0);
  ASSERT_EQ(Message(vmm::Sys_Dynamic_Device_Init), kOk);
  DriverObject* driver = DriverObject::Current();
  // The control device's worker must be counted first, or a count of 2 below would not show that
  // both workers run.
  ASSERT_TRUE(WaitFor([&] { return Count(driver->runningWorkers()) == 1; }));  // the control device's
  TestWorker* worker = Create<TestWorker>(true);
  ASSERT_EQ(worker->Start(), kOk);
  ASSERT_TRUE(WaitFor([&] { return Count(driver->runningWorkers()) == 2; }));

  EXPECT_EQ(r0sim::Broadcast(0x16, 1, 0x80000000u), 1u);  // log-off
  EXPECT_EQ(r0sim::Broadcast(0x16, 0, 0), 1u);            // not ending
  // Nothing should happen here, so there is no condition to wait for; the pause lets a wrongly
  // requested stop take effect.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(worker->IsStopped());
  EXPECT_EQ(Count(driver->runningWorkers()), 2u);

  // The session ends and the log-off flag is clear; only this combination stops the workers.
  EXPECT_EQ(r0sim::Broadcast(0x16, 1, 0), 1u);
  EXPECT_TRUE(WaitFor([&] { return worker->IsStopped(); }));
  EXPECT_EQ(Count(driver->runningWorkers()), 0u);
  EXPECT_EQ(worker->owner(), nullptr);
  // The stopped worker is off the driver's list and has no owner, so the test must delete it; in
  // the other tests unloading does that.
  delete worker;
  EXPECT_EQ(Message(vmm::Sys_Dynamic_Device_Exit), kOk);
}

TEST_F(ControlProcedureTest, UnloadingStopsAndJoinsWorkersThatStillRun) {
  r0sim::SetRegisterResult(0);
  ASSERT_EQ(Message(vmm::Sys_Dynamic_Device_Init), kOk);
  DriverObject* driver = DriverObject::Current();
  for (int i = 0; i < 3; ++i) {
    // These loop until a stop is requested, and the test never requests one, so only the unloading
    // can end them.
    TestWorker* worker = Create<TestWorker>(true);
    ASSERT_EQ(worker->Start(), kOk);
  }
  ASSERT_TRUE(WaitFor([&] { return Count(driver->runningWorkers()) == 4; }));  // and the control device's
  EXPECT_EQ(Message(vmm::Sys_Dynamic_Device_Exit), kOk);
  EXPECT_TRUE(WaitFor([] { return r0sim::RunningThreads() == 0; }));
}

}  // namespace

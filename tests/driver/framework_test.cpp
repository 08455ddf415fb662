// The driver's object framework over the ring-0 layer: lists, heap and
// per-thread out-of-memory handlers, formatting, two-form strings, buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver/framework/dual_string.h"
#include "driver/framework/format_string.h"
#include "driver/framework/kernel_object.h"
#include "driver/framework/locked_buffer.h"
#include "driver/framework/memory.h"
#include "driver/framework/status.h"
#include "driver_fixture.h"
#include "platform/ring0/ring0.h"
#include "platform/ring0/sim.h"

using namespace svx;

namespace {

// Records the order in which members are destroyed.
struct Member : KernelObject {
  Member(int id, std::vector<int>* gone) : id(id), gone(gone) {}
  ~Member() override {
    if (gone) gone->push_back(id);
  }
  int id;
  std::vector<int>* gone;
};

using ObjectFramework = drvtest::WithDriver;

TEST_F(ObjectFramework, ListMembershipIsExclusiveAndWalksEndWithNull) {
  ObjectList* a = Create<ObjectList>();
  ObjectList* b = Create<ObjectList>();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->First(), nullptr);
  EXPECT_EQ(a->Next(nullptr), nullptr);

  Member* m1 = Create<Member>(1, nullptr);
  Member* m2 = Create<Member>(2, nullptr);
  ASSERT_EQ(a->Add(m1), m1);
  ASSERT_EQ(a->Add(m2), m2);
  // A member of another list is refused; both lists stay as they were.
  EXPECT_EQ(b->Add(m1), nullptr);
  EXPECT_EQ(b->Remove(m1), nullptr);
  EXPECT_EQ(m1->owner(), a);
  EXPECT_EQ(a->count(), 2u);
  EXPECT_EQ(b->count(), 0u);
  EXPECT_EQ(b->First(), nullptr);

  EXPECT_EQ(a->First(), m1);
  EXPECT_EQ(a->Next(nullptr), m1);
  EXPECT_EQ(a->Next(m1), m2);
  EXPECT_EQ(a->Next(m2), nullptr);

  // Destroying a member unlinks it from its list.
  delete m1;
  EXPECT_EQ(a->count(), 1u);
  EXPECT_EQ(a->First(), m2);
  EXPECT_EQ(a->Remove(m2), m2);
  EXPECT_EQ(m2->owner(), nullptr);
  // b refused m1 while a owned it. Remove has cleared m2's owner, so the same call now succeeds.
  EXPECT_EQ(b->Add(m2), m2);
  delete a;
  delete b;  // deletes m2 with it
}

TEST_F(ObjectFramework, DeleteAllStartsFromTheLastAndDeletingAListDeletesItsMembers) {
  std::vector<int> gone;
  ObjectList* list = Create<ObjectList>();
  for (int id = 1; id <= 4; ++id) list->Add(Create<Member>(id, &gone));
  list->DeleteAll();
  EXPECT_EQ(gone, (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(list->count(), 0u);
  EXPECT_EQ(list->First(), nullptr);

  gone.clear();
  list->Add(Create<Member>(7, &gone));
  delete list;
  EXPECT_EQ(gone, std::vector<int>{7});
}

TEST_F(ObjectFramework, OnlyBlocksCarryingTheSignatureAreKernelObjects) {
  Member* live = Create<Member>(1, nullptr);
  EXPECT_TRUE(IsKernelObject(live));
  EXPECT_EQ(CheckKernelObject(live), kOk);

  // A block of the same size holding anything else.
  void* other = AllocateMemory(sizeof(Member));
  std::memset(other, 0x4B, sizeof(Member));
  EXPECT_EQ(CheckKernelObject(other), kErrInvalidHandle);

  // A destroyed object (its memory still there) has lost its signature.
  void* raw = AllocateMemory(sizeof(Member));
  // Placement new into a raw block lets the destructor run without freeing the memory. With
  // delete, the check after it would read a block already given back.
  auto* destroyed = ::new (raw) Member(2, nullptr);
  EXPECT_EQ(CheckKernelObject(destroyed), kOk);
  destroyed->~Member();
  EXPECT_EQ(CheckKernelObject(raw), kErrInvalidHandle);
  EXPECT_EQ(CheckKernelObject(nullptr), kErrInvalidHandle);

  FreeMemory(raw);
  FreeMemory(other);
  delete live;
}

// Handlers are plain functions without an argument, so they count in globals: index 0 for
// HandlerA, 1 for HandlerB. The increments need no lock because each thread is joined before its
// count is read.
int handlerCalls[2];
void HandlerA() { ++handlerCalls[0]; }
void HandlerB() { ++handlerCalls[1]; }

TEST_F(ObjectFramework, ExhaustedHeapRunsOnlyTheCallingThreadsHandlerOnce) {
  handlerCalls[0] = handlerCalls[1] = 0;
  EXPECT_EQ(SetNewHandler(&HandlerA), nullptr);
  EXPECT_EQ(GetThreadNewHandler(), &HandlerA);
  EXPECT_EQ(AllocateMemory(0), nullptr);
  EXPECT_EQ(handlerCalls[0], 0);

  // This thread finds no handler although the first has one, and leaves HandlerB set when it ends.
  // The failure below must still reach HandlerA alone.
  std::thread other([] {
    EXPECT_EQ(GetThreadNewHandler(), nullptr);
    EXPECT_EQ(SetNewHandler(&HandlerB), nullptr);
  });
  other.join();

  r0sim::SetHeapLimit(r0sim::LiveBytes());
  EXPECT_EQ(AllocateMemory(16), nullptr);
  EXPECT_EQ(handlerCalls[0], 1);
  EXPECT_EQ(handlerCalls[1], 0);

  std::thread second([] {
    OutOfMemoryHandler previous = SetNewHandler(&HandlerB);
    EXPECT_EQ(previous, nullptr);  // its own slot, not the first thread's
    EXPECT_EQ(AllocateMemory(16), nullptr);
    SetNewHandler(previous);
  });
  second.join();
  EXPECT_EQ(handlerCalls[0], 1);
  EXPECT_EQ(handlerCalls[1], 1);
  r0sim::ClearHeapLimit();
  EXPECT_EQ(SetNewHandler(nullptr), &HandlerA);
  // The threads' records go with them (here: with the driver object).
  EXPECT_GE(driver_->threadRecords().count(), 1u);
}

// A plain TEST, so no fixture makes a driver object. The assertion stops the test if one exists,
// as the handler's record could then be made.
TEST(ObjectFrameworkWithoutDriver, HandlerRunsAtOnceWhenItsRecordCannotBeMade) {
  ASSERT_EQ(DriverObject::Current(), nullptr);
  handlerCalls[0] = 0;
  EXPECT_EQ(SetNewHandler(&HandlerA), nullptr);
  EXPECT_EQ(handlerCalls[0], 1);
  // Without a driver object a failed allocation calls nothing.
  r0sim::SetHeapLimit(r0sim::LiveBytes());
  EXPECT_EQ(AllocateMemory(64), nullptr);
  r0sim::ClearHeapLimit();
  EXPECT_EQ(handlerCalls[0], 1);
}

std::string Format(const char* fmt, ...) {
  char out[256];
  // The fill has no zero byte, so a terminator missing or in the wrong place makes strlen disagree
  // with the returned length.
  std::memset(out, 0x5A, sizeof out);
  va_list args;
  va_start(args, fmt);
  const int32_t n = FormatStringV(out, sizeof out, fmt, args);
  va_end(args);
  if (n < 0) return "<error>";
  EXPECT_EQ(std::strlen(out), static_cast<size_t>(n));
  return std::string(out, static_cast<size_t>(n));
}

TEST_F(ObjectFramework, FormatStringConversions) {
  // The first number is a length in bytes, not characters: 5 gives abcde of the eight letters, and
  // 6 gives three 2-byte characters, xyz of xyzw.
  const CountedString narrow{5, 8, "abcdefgh"};
  const CountedString wide{6, 8, u"xyzw"};
  int written = -1;
  // Sizes and stars are the less obvious cases. An h keeps the low 16 bits, so 70000 prints as
  // 70000 - 65536 = 4464. A star takes its width or precision from the argument before the value:
  // 4, 7 under %*d gives 7 padded to four places.
  struct Case {
    std::string got, want;
  } cases[] = {
      {Format("%d|%i|%u", -42, 7, 4000000000u), "-42|7|4000000000"},
      {Format("[%5d][%-5d][%05d][%+d][% d]", 42, 42, 42, 42, 42), "[   42][42   ][00042][+42][ 42]"},
      {Format("%x %X %#x %o %#o", 255, 255, 255, 8, 8), "ff FF 0xff 10 010"},
      {Format("[%*d][%-*d][%.*d]", 4, 7, 3, 7, 3, 7), "[   7][7  ][007]"},
      {Format("%hd %hu %ld", 70000, 70000, -5L), "4464 4464 -5"},
      {Format("%I64d %I64X %I32u", -1234567890123LL, 0x123456789ABCull, 12u), "-1234567890123 123456789ABC 12"},
      {Format("%c%C%hc%wc%lc", 'a', u'b', 'c', u'd', u'e'), "abcde"},
      {Format("[%s][%5s][%-5s][%.2s]", "xy", "xy", "xy", "xyz"), "[xy][   xy][xy   ][xy]"},
      {Format("%S|%ws|%ls|%hS", u"wide", u"w2", u"w3", "nar"), "wide|w2|w3|nar"},
      {Format("%s %S %Z", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr),
              static_cast<const CountedString*>(nullptr)),
       "(NULL) (NULL) (NULL)"},
      {Format("%Z|%wZ|%.2Z", &narrow, &wide, &narrow), "abcde|xyz|ab"},
      {Format("%p", reinterpret_cast<void*>(0x1234ABCDu)), "1234ABCD"},
      {Format("100%% done%n", &written), "100% done"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(written, 9);
}

TEST_F(ObjectFramework, FormatResultsThatDoNotFitLeaveNothingBehindTheBuffer) {
  // The buffer is an exact arena block: a byte past it would be a reported
  // overflow.
  const std::string longText(5000, 'q');
  char* small = static_cast<char*>(AllocateMemory(16));
  EXPECT_EQ(FormatString(small, 16, "%s", longText.c_str()), -1);
  EXPECT_EQ(small[0], '\0');
  // Fifteen digits and the terminator fill the 16 bytes exactly; the sixteen digits of the next
  // call would need 17.
  EXPECT_EQ(FormatString(small, 16, "%015d", 5), 15);
  EXPECT_EQ(FormatString(small, 16, "%016d", 5), -1);
  FreeMemory(small);

  DualString s;
  s.SetNarrow("kept until formatted");
  // A failed Format doesn't keep the old text: the string is empty afterwards and Narrow gives
  // null. The object stays usable, as the next call shows.
  EXPECT_EQ(s.Format("%s", longText.c_str()), 0u);
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.Narrow(), nullptr);
  EXPECT_EQ(s.Format("%s-%u", "disk", 3u), 6u);
  EXPECT_STREQ(s.Narrow(), "disk-3");
  // An empty result also returns 0, so 0 alone doesn't tell a caller that formatting failed.
  EXPECT_EQ(s.Format("%s", ""), 0u);
  EXPECT_EQ(s.Narrow(), nullptr);
}

TEST_F(ObjectFramework, DualStringFormsConvertOnFirstUse) {
  // U+00E9 is 0x82 in code page 437; U+20AC has no OEM byte there.
  DualString wide(u"Caf\u00e9 \u20ac");
  EXPECT_EQ(wide.length(), 6u);
  EXPECT_EQ(std::string(wide.Narrow()), std::string("Caf\x82 ?"));
  EXPECT_EQ(wide.Compare("Caf\x82 ?"), 0);
  // The fourth bytes decide: 0x82 is 130 against 122 for z. As a signed character 0x82 would be
  // -126 and the order would turn round.
  EXPECT_GT(wide.Compare("Cafz"), 0);  // bytes compare unsigned
  EXPECT_LT(wide.Compare("Cb"), 0);

  DualString narrow("ab\xE9");
  const char16_t* w = narrow.Wide();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::u16string(w), u"ab\u00e9");  // zero-extended bytes

  // Both forms exist by now, so a change to the narrow text must also reach the wide one. The
  // check on Wide below would fail if the earlier conversion were kept.
  ASSERT_TRUE(narrow.Append("cd"));
  ASSERT_TRUE(narrow.AppendChar('!'));
  // The literal is split because a hex escape takes every hex digit that follows; \xE9cd would be
  // read as one number.
  EXPECT_STREQ(narrow.Narrow(), "ab\xE9" "cd!");
  EXPECT_EQ(narrow.length(), 6u);
  EXPECT_EQ(std::u16string(narrow.Wide()), u"ab\u00e9cd!");

  narrow.SetWide(nullptr);
  EXPECT_EQ(narrow.length(), 0u);
  EXPECT_EQ(narrow.Wide(), nullptr);
  EXPECT_EQ(narrow.Compare(""), 0);
}

TEST_F(ObjectFramework, BufferPageCountsAlignmentAndLocking) {
  // Pages are counted by what the range touches, not by size alone. Two bytes at 0x1FFF lie at
  // 0x1FFF and 0x2000, so in two pages; 8192 bytes at 0x1800 end at 0x37FF and touch the pages at
  // 0x1000, 0x2000 and 0x3000.
  struct PageCase {
    uint32_t address, size, pages;
  } cases[] = {{0x1000, 1, 1}, {0x1FFF, 2, 2}, {0x1000, 4096, 1}, {0x1000, 4097, 2}, {0x1800, 8192, 3}};
  for (const PageCase& c : cases) EXPECT_EQ(LockedBuffer::PageCount(c.address, c.size), c.pages) << c.address;

  const uint64_t pagesBefore = r0sim::LockedPages();
  // The second argument is a mask, alignment minus one: 2047 asks for a multiple of 2048.
  AlignedBuffer* aligned = Create<AlignedBuffer>(131072, 2047);
  ASSERT_NE(aligned, nullptr);
  ASSERT_EQ(aligned->error(), 0u);
  EXPECT_EQ(r0::Address(aligned->data()) % 2048, 0u);
  EXPECT_EQ(aligned->Lock(), kOk);
  EXPECT_EQ(aligned->Lock(), kOk);  // once only
  const uint32_t address = r0::Address(aligned->data());
  EXPECT_EQ(aligned->lockedAddress(), address);
  // The expected count comes from the real address: 131072 bytes take 32 pages from a page
  // boundary but 33 from 2048 bytes into a page. The two Lock calls together add the pages of one.
  EXPECT_EQ(r0sim::LockedPages() - pagesBefore, LockedBuffer::PageCount(address, 131072));
  EXPECT_TRUE(r0sim::IsLocked(aligned->data(), 131072));
  EXPECT_EQ(aligned->Release(), kOk);
  EXPECT_EQ(aligned->size(), 0u);
  EXPECT_EQ(aligned->data(), nullptr);
  EXPECT_EQ(r0sim::LockedPages(), pagesBefore);
  delete aligned;

  LockedBuffer empty;
  EXPECT_EQ(empty.Lock(), kErrInvalidParameter);
  r0sim::SetHeapLimit(r0sim::LiveBytes());
  LockedBuffer none(64);
  EXPECT_EQ(none.error(), kErrNotEnoughMemory);
  r0sim::ClearHeapLimit();
}

TEST(RingZeroArena, SpanRefusesAddressesOutsideTheArena) {
  void* block = r0sim::AllocateTestBlock(64);
  ASSERT_NE(block, nullptr);
  const uint32_t a = r0::Address(block);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(r0::Span(a, 64), block);
  EXPECT_EQ(r0::Span(0, 1), nullptr);
  EXPECT_EQ(r0::Span(16, 4), nullptr);
  // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, and a + 0xFFFFFFFF in the next check wraps to a -
  // 1, so an end computed in 32 bits would look lower than the start.
  EXPECT_EQ(r0::Span(0xFFFFFFF0u, 0x20), nullptr);
  EXPECT_EQ(r0::Span(a, 0xFFFFFFFFu), nullptr);
  int onStack = 0;
  EXPECT_EQ(r0::Address(&onStack), 0u);
  vmm::HeapFree(block, 0);
}

}  // namespace

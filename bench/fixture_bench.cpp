// What a test costs as GoogleTest's own runner runs it, for three kinds of
// test side by side: an empty plain TEST, a gMock test (one mock class of 8
// methods, one EXPECT_CALL, one call), and an empty test of the test kit's
// fixture, StandInTest (a reset stand-in, the journal recording, the held
// check and the rules' check after the test).
//
//   fixture_bench --kov_kind=plain|gmock|standin --kov_copies=N [gtest options]
//
// registers N copies of the kind's test, Kind.Test_1 .. Kind.Test_N, and runs
// them with RUN_ALL_TESTS, as any test program runs its tests: the
// registration, the filter, SetUp, the body, TearDown, the result's printing
// and the fixture's construction and destruction are each test's. Nothing
// here times anything: bench/instructions.py runs the program under callgrind
// at two or three copy counts and takes the difference per copy, which leaves
// out what the program pays once (its start, GoogleTest's set-up, the first
// test's one-time work). Outside valgrind it is a quick run of the kind's
// tests, which all pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KOVStandInTest.h"

namespace {

// ---- A plain test -----------------------------------------------------------

class PlainTest : public testing::Test {
 private:
  void TestBody() override {}
};

// ---- A gMock test -----------------------------------------------------------

// An interface of 8 methods, as a command's collaborator might be.
class Collaborator {
 public:
  virtual ~Collaborator() = default;
  virtual int Count() const = 0;
  virtual int At(int position) const = 0;
  virtual bool Accepts(const std::string& type) const = 0;
  virtual void Select(int position) = 0;
  virtual void Clear() = 0;
  virtual std::string Name(int position) const = 0;
  virtual double Weight(int position) const = 0;
  virtual bool Locked(int position) const = 0;
};

class MockCollaborator : public Collaborator {
 public:
  MOCK_METHOD(int, Count, (), (const, override));
  MOCK_METHOD(int, At, (int position), (const, override));
  MOCK_METHOD(bool, Accepts, (const std::string& type), (const, override));
  MOCK_METHOD(void, Select, (int position), (override));
  MOCK_METHOD(void, Clear, (), (override));
  MOCK_METHOD(std::string, Name, (int position), (const, override));
  MOCK_METHOD(double, Weight, (int position), (const, override));
  MOCK_METHOD(bool, Locked, (int position), (const, override));
};

class GMockTest : public testing::Test {
 private:
  void TestBody() override {
    MockCollaborator collaborator;
    EXPECT_CALL(collaborator, At(2)).WillOnce(testing::Return(7));
    EXPECT_EQ(collaborator.At(2), 7);
  }
};

// ---- A test of the kit's fixture -------------------------------------------

class StandInEmptyTest : public kov::testkit::StandInTest {
 private:
  void TestBody() override {}
};

template <class Fixture>
void Register(const char* suite, int copies) {
  for (int i = 1; i <= copies; ++i) {
    const std::string name = "Test_" + std::to_string(i);
    testing::RegisterTest(suite, name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new Fixture; });
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind;
  int copies = 0;
  // This program's own options are taken out before GoogleTest reads the rest.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--kov_kind=", 11) == 0) {
      kind = argv[i] + 11;
    } else if (std::strncmp(argv[i], "--kov_copies=", 13) == 0) {
      copies = std::atoi(argv[i] + 13);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (kind == "plain") {
    Register<PlainTest>("Plain", copies);
  } else if (kind == "gmock") {
    Register<GMockTest>("GMock", copies);
  } else if (kind == "standin") {
    Register<StandInEmptyTest>("StandIn", copies);
  } else {
    std::fprintf(stderr, "%s: --kov_kind=plain|gmock|standin --kov_copies=N [GoogleTest's options]\n", argv[0]);
    return 2;
  }
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}

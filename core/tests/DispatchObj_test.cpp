/*
 * Checks a typed parameter value and a container that holds such values under integer keys beside
 * a code. The value tests read every getter after construction or assignment, so that a leftover
 * from another type would show. The container tests store through the setters, then copy out with
 * GetParam and inspect the copy.
 */
#include "Mendrake/DispatchObj.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies the characters, so comparisons go by content and not by address. The cast must yield a
// non-null pointer for number and pointer parameters too, since the string constructor cannot take
// null.
std::u16string Text(const CParmObj& p) { return static_cast<const char16_t*>(p); }

TEST(ParmObjTest, EachConstructorGivesItsTypeAndOnlyItsValue) {
  int target = 0;
  struct Case {
    CParmObj parm;
    int type;
    int intValue;
    bool boolValue;
    void* pointer;
    std::u16string text;
  };
  const Case cases[] = {
      {CParmObj(), CParmObj::kText, 0, false, nullptr, u""},
      {CParmObj(7), CParmObj::kInt, 7, false, nullptr, u""},
      {CParmObj(true), CParmObj::kBool, 0, true, nullptr, u""},
      {CParmObj(static_cast<void*>(&target)), CParmObj::kPointer, 0, false, &target, u""},
      {CParmObj(u"wide"), CParmObj::kText, 0, false, nullptr, u"wide"},
      {CParmObj(static_cast<const char16_t*>(nullptr)), CParmObj::kText, 0, false, nullptr, u""},
      {CParmObj("\xC3\xA9"), CParmObj::kText, 0, false, nullptr, u"\u00E9"},
      {CParmObj(static_cast<const char*>(nullptr)), CParmObj::kText, 0, false, nullptr, u""},
      {CParmObj(CTString("ct")), CParmObj::kText, 0, false, nullptr, u"ct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(c.parm.GetType(), c.type);
    EXPECT_EQ(c.parm.GetIntValue(), c.intValue);
    EXPECT_EQ(c.parm.GetBoolValue(), c.boolValue);
    EXPECT_EQ(c.parm.GetPtrValue(), c.pointer);
    EXPECT_EQ(Text(c.parm), c.text);
  }
}

TEST(ParmObjTest, AssignmentTakesTheSourceTypeAndClearsTheRest) {
  CParmObj parm(u"text");
  parm = CParmObj(7);
  EXPECT_EQ(parm.GetType(), CParmObj::kInt);
  EXPECT_EQ(parm.GetIntValue(), 7);
  // Emptiness concerns the text alone: a parameter holding the number 7 still counts as empty.
  EXPECT_TRUE(parm.IsEmpty());

  parm = CParmObj(u"back");
  EXPECT_EQ(parm.GetType(), CParmObj::kText);
  EXPECT_EQ(parm.GetIntValue(), 0);
  EXPECT_EQ(Text(parm), u"back");
}

TEST(DispatchObjTest, StoringUnderAPresentKeyReplacesTheParameterAndItsType) {
  DispatchObj obj;
  obj.SetParam(5, u"text");
  // Key 5 held text before. Afterwards the count is still 1, the type is kInt and no text remains.
  obj.SetParam(5, 7);
  EXPECT_EQ(obj.GetParamCount(), 1u);
  CParmObj out;
  ASSERT_TRUE(obj.GetParam(5, &out));
  EXPECT_EQ(out.GetType(), CParmObj::kInt);
  EXPECT_EQ(out.GetIntValue(), 7);
  EXPECT_TRUE(out.IsEmpty());
}

TEST(DispatchObjTest, EachSetterStoresItsType) {
  int target = 0;
  DispatchObj obj;
  obj.SetParam(0, u"wide");
  obj.SetParam(1, "narrow");
  obj.SetParam(2, CTString("ct"));
  obj.SetParam(3, 3);
  obj.SetParam(4, true);
  obj.SetParam(5, static_cast<void*>(&target));
  // A ready-made parameter keeps its own type, so a stored false comes back as kBool and not as an
  // empty default.
  obj.SetParam(6, CParmObj(false));
  const int expectedTypes[] = {CParmObj::kText, CParmObj::kText, CParmObj::kText, CParmObj::kInt,
                               CParmObj::kBool, CParmObj::kPointer, CParmObj::kBool};
  for (int key = 0; key < 7; ++key) {
    CParmObj out;
    ASSERT_TRUE(obj.GetParam(key, &out)) << key;
    EXPECT_EQ(out.GetType(), expectedTypes[key]) << key;
  }
  CParmObj out;
  obj.GetParam(1, &out);
  EXPECT_EQ(Text(out), u"narrow");
  obj.GetParam(5, &out);
  EXPECT_EQ(out.GetPtrValue(), &target);
}

TEST(DispatchObjTest, GetParamOfAnAbsentKeyLeavesTheOutputAlone) {
  DispatchObj obj;
  obj.SetParam(1, 1);
  // Starts with recognisable text, so a failed lookup that reset the output would be noticed.
  CParmObj out(u"untouched");
  EXPECT_FALSE(obj.GetParam(2, &out));
  EXPECT_EQ(out.GetType(), CParmObj::kText);
  EXPECT_EQ(Text(out), u"untouched");
}

TEST(DispatchObjTest, ClearResetsCodeAndParameters) {
  DispatchObj obj;
  obj.SetCode(101);
  obj.SetParam(20, u"262");
  obj.Clear();
  EXPECT_EQ(obj.GetCode(), 0);
  EXPECT_EQ(obj.GetParamCount(), 0u);
}

}  // namespace

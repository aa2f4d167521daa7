/*
 * The typed tests hold either a TKsLinkList or a TKsVectorList in a fixture and drive it through a
 * TKsList reference, so both kinds must give the same answers. Forward and Reverse turn a walk
 * over the iterators into a plain vector, which is then compared with the expected contents. The
 * untyped tests at the end pin down where the kinds differ: the linked list has front operations
 * and a sort, while the array refuses them and must keep its iterators usable as it grows.
 */
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "core/base/kslist.h"

using namespace QM50;

namespace {

// The walk every caller uses: a fresh end iterator at each step.
template <class T>
std::vector<T> Forward(const TKsList<T>& list) {
  // The element is read only after Equals has ruled out the end, because Get answers null there
  // and the dereference would crash.
  std::vector<T> out;
  typename TKsList<T>::ConstIterator it = list.Begin();
  for (;;) {
    typename TKsList<T>::ConstIterator end = list.End();
    if (it.Equals(end)) break;
    out.push_back(*it.Get());
    it.Next();
  }
  return out;
}

template <class T>
std::vector<T> Reverse(const TKsList<T>& list) {
  // Next on a reverse iterator moves toward the front, so a list of 1, 2, 3 comes out as 3, 2, 1.
  // In a linked list this reads the backward links, which a forward walk can't check.
  std::vector<T> out;
  for (auto it = list.RBegin(); !it.Equals(list.REnd()); it.Next()) out.push_back(*it.Get());
  return out;
}

using Ints = std::vector<int>;

// Fixture instantiated once per list kind. Inside a typed test the members belong to a dependent
// base class, which is why the tests reach them through this->.
template <class L>
class EveryList : public ::testing::Test {
 protected:
  // Must stay declared before the reference below: members are initialised in declaration order,
  // and the reference binds to this object.
  L owned;
  TKsList<int>& list = owned;  // exercised through the shared interface
  void Fill(std::initializer_list<int> values) {
    // A failing ASSERT returns from Fill only, so the calling test would carry on with a partly
    // filled list.
    for (int v : values) ASSERT_TRUE(list.PushBack(v));
  }
};

using ListKinds = ::testing::Types<TKsLinkList<int>, TKsVectorList<int>>;
TYPED_TEST_SUITE(EveryList, ListKinds);

}  // namespace

TYPED_TEST(EveryList, WalksBothWays) {
  TKsList<int>& list = this->list;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(Forward(list), Ints{});
  EXPECT_EQ(Reverse(list), Ints{});
  this->Fill({1, 2, 3, 4, 5});
  EXPECT_FALSE(list.IsEmpty());
  EXPECT_EQ(list.GetCount(), 5);
  EXPECT_EQ(list.Size(), 5);
  EXPECT_EQ(Forward(list), (Ints{1, 2, 3, 4, 5}));
  EXPECT_EQ(Reverse(list), (Ints{5, 4, 3, 2, 1}));
  EXPECT_EQ(*list.Front(), 1);
  EXPECT_EQ(*list.Back(), 5);

  // Range-based for, writing through the iterators.
  for (int& v : list) v *= 10;
  Ints seen;
  for (const int& v : static_cast<const TKsList<int>&>(list)) seen.push_back(v);
  EXPECT_EQ(seen, (Ints{10, 20, 30, 40, 50}));

  // Prev undoes Next in both directions, and a clone keeps its position.
  auto it = list.Begin();
  // Two steps from 10 reach 30, where the copy is taken. Prev then moves only the original back to
  // 20, which shows that the two iterators share no position.
  it.Next();
  it.Next();
  auto copy = it;
  EXPECT_TRUE(copy.Equals(it));
  it.Prev();
  EXPECT_EQ(*it, 20);
  EXPECT_EQ(*copy, 30);
  auto r = list.RBegin();
  r.Next();
  EXPECT_EQ(*r, 40);
  r.Prev();
  EXPECT_EQ(*r, 50);
  EXPECT_TRUE(r.Equals(list.RBegin()));
  EXPECT_FALSE(r.Equals(list.REnd()));
}

TYPED_TEST(EveryList, InsertAndErase) {
  TKsList<int>& list = this->list;
  // One row of a script. The steps run on the same list, so the expected contents of a row include
  // the effect of the rows before it, and moving a row changes the ones after it.
  struct Step {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    bool (*apply)(TKsList<int>&);
    Ints after;
  };
  const Step steps[] = {
      {"insert at end appends", [](TKsList<int>& l) { return l.Insert(l.End(), 1); }, {1}},
      {"insert at end again", [](TKsList<int>& l) { return l.Insert(l.End(), 3); }, {1, 3}},
      {"insert at begin prepends", [](TKsList<int>& l) { return l.Insert(l.Begin(), 0); }, {0, 1, 3}},
      {"insert before the third",
       [](TKsList<int>& l) {
         // The list is {0, 1, 3}, so two steps from the start stand on 3, and inserting 2 before
         // it gives {0, 1, 2, 3}.
         auto it = l.Begin();
         it.Next();
         it.Next();
         return l.Insert(it, 2);
       },
       {0, 1, 2, 3}},
      {"insert at rbegin appends", [](TKsList<int>& l) { return l.Insert(l.RBegin(), 4); },
       {0, 1, 2, 3, 4}},
      {"erase the second",
       [](TKsList<int>& l) {
         auto it = l.Begin();
         it.Next();
         return l.Erase(it);
       },
       {0, 2, 3, 4}},
      {"erase through a reverse iterator removes the element it reads",
       [](TKsList<int>& l) {
         // On {0, 2, 3, 4} the reverse walk reads 4, then 3. Erase must remove that 3, unlike
         // std::reverse_iterator, whose base points one element further on.
         auto it = l.RBegin();
         it.Next();
         return l.Erase(it);
       },
       {0, 2, 4}},
      {"pop back", [](TKsList<int>& l) { return l.PopBack(); }, {0, 2}},
      {"clear", [](TKsList<int>& l) { return l.Clear(); }, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_TRUE(s.apply(list));
    EXPECT_EQ(Forward(list), s.after);
    // The count is checked apart from the walk, since an edit could link the elements correctly
    // and still leave a stale count.
    EXPECT_EQ(list.GetCount(), int(s.after.size()));
  }
}

TYPED_TEST(EveryList, MisuseAnswersSafely) {
  TKsList<int>& list = this->list;
  EXPECT_EQ(list.Front(), nullptr);
  EXPECT_EQ(list.Back(), nullptr);
  EXPECT_EQ(list.Begin().Get(), nullptr);
  EXPECT_EQ(list.RBegin().Get(), nullptr);

  this->Fill({1, 2});
  auto end = list.End();
  EXPECT_EQ(end.Get(), nullptr);
  end.Next();  // past the end: stays there
  EXPECT_TRUE(end.Equals(list.End()));
  auto begin = list.Begin();
  begin.Prev();  // before the beginning: stays at the first element
  EXPECT_EQ(*begin, 1);
  auto rend = list.REnd();
  EXPECT_EQ(rend.Get(), nullptr);
  rend.Next();
  EXPECT_TRUE(rend.Equals(list.REnd()));

  // Erase at an end position, and positions of another list, change nothing.
  EXPECT_FALSE(list.Erase(list.End()));
  EXPECT_FALSE(list.Erase(list.REnd()));
  // Same list type as the fixture's, so the iterators below differ from valid ones only in the
  // list they belong to.
  TypeParam other;
  other.PushBack(9);
  EXPECT_FALSE(list.Insert(other.Begin(), 7));
  EXPECT_FALSE(list.Erase(other.Begin()));
  EXPECT_FALSE(list.Begin().Equals(other.Begin()));
  // Both stand on an element of the same list, but they run in opposite directions and so must not
  // compare equal.
  EXPECT_FALSE(list.Begin().Equals(list.RBegin()));
  EXPECT_EQ(Forward(list), (Ints{1, 2}));
  EXPECT_EQ(Forward<int>(other), Ints{9});
}

TYPED_TEST(EveryList, AppendCopiesInOrder) {
  TKsList<int>& list = this->list;
  TKsLinkList<int> linked;
  TKsVectorList<int> array;
  // The linked source receives 1, 2, 3 and the array 11, 12, 13, so the result shows which source
  // an element came from and that either kind can be appended to either.
  for (int v : {1, 2, 3}) {
    linked.PushBack(v);
    array.PushBack(v + 10);
  }
  EXPECT_TRUE(list.Append(linked));
  EXPECT_EQ(Forward(list), (Ints{1, 2, 3}));
  EXPECT_TRUE(list.Append(array));
  EXPECT_EQ(Forward(list), (Ints{1, 2, 3, 11, 12, 13}));
  // Append has to settle how much to copy before it starts. A walk that looked for the end of a
  // list growing under it would never arrive; here 6 elements must become exactly 12.
  EXPECT_TRUE(list.Append(list));  // onto itself: the elements it held, once
  EXPECT_EQ(Forward(list), (Ints{1, 2, 3, 11, 12, 13, 1, 2, 3, 11, 12, 13}));

  // Copying goes through the concrete type. Popping from the copy afterwards must leave the source
  // at 12 elements, so the two can't share storage.
  TypeParam copy(this->owned);
  EXPECT_EQ(Forward<int>(copy), Forward(list));
  copy.PopBack();
  EXPECT_EQ(list.GetCount(), 12);
  copy = this->owned;
  EXPECT_EQ(copy.GetCount(), 12);
}

TYPED_TEST(EveryList, ReleasesItsElements) {
  using Ptr = std::shared_ptr<int>;
  using PtrList = std::conditional_t<std::is_same_v<TypeParam, TKsLinkList<int>>, TKsLinkList<Ptr>,
                                     TKsVectorList<Ptr>>;
  auto token = std::make_shared<int>(1);
  {
    PtrList l;
    for (int i = 0; i < 3; ++i) l.PushBack(token);
    // One reference is the token itself and three are the copies in the list. The count falls to 3
    // on PopBack and to 1 on Clear, so removed elements must be destroyed at once and not merely
    // hidden.
    EXPECT_EQ(token.use_count(), 4);
    l.PopBack();
    EXPECT_EQ(token.use_count(), 3);
    l.Clear();
    EXPECT_EQ(token.use_count(), 1);
    // The list leaves the scope still holding 100 copies, which makes its destructor responsible
    // for bringing the count back to 1.
    for (int i = 0; i < 100; ++i) l.PushBack(token);
  }
  EXPECT_EQ(token.use_count(), 1);
}

TEST(KsLinkList, FrontOperationsAndSort) {
  TKsLinkList<int> l;
  EXPECT_FALSE(l.IsArray());
  EXPECT_FALSE(l.IsRandomAccess());
  for (int v : {1, 2, 3}) EXPECT_TRUE(l.PushFront(v));
  EXPECT_EQ(Forward<int>(l), (Ints{3, 2, 1}));
  EXPECT_EQ(Reverse<int>(l), (Ints{1, 2, 3}));
  EXPECT_TRUE(l.PopFront());
  EXPECT_EQ(Forward<int>(l), (Ints{2, 1}));
  EXPECT_TRUE(l.PopFront());
  EXPECT_TRUE(l.PopBack());
  EXPECT_TRUE(l.IsEmpty());
  // Popping an empty list is refused instead of unlinking the sentinel.
  EXPECT_FALSE(l.PopFront());
  EXPECT_FALSE(l.PopBack());
  EXPECT_TRUE(l.Sort());

  for (int v : {5, -1, 3, 3, 0, 9, -7}) l.PushBack(v);
  EXPECT_TRUE(l.Sort());
  EXPECT_EQ(Forward<int>(l), (Ints{-7, -1, 0, 3, 3, 5, 9}));
  // Sorting has to repair the backward links too; a forward walk alone would miss stale ones.
  EXPECT_EQ(Reverse<int>(l), (Ints{9, 5, 3, 3, 0, -1, -7}));
}

namespace {
// Ordering looks at the key alone while equality also looks at the tag. Elements with equal keys
// are therefore ties for Sort, yet the comparison with the expected vector still sees the order
// they ended in.
struct Keyed {
  int key, tag;
  bool operator<(const Keyed& o) const { return key < o.key; }
  bool operator==(const Keyed& o) const { return key == o.key && tag == o.tag; }
};
// Has no operator<, so Sort must still compile for such a type, return false and leave the order
// as it was.
struct Unordered {
  int v;
};
}  // namespace

TEST(KsLinkList, SortIsStableAndNeedsAnOrdering) {
  TKsLinkList<Keyed> l;
  const Keyed in[] = {{2, 0}, {1, 1}, {2, 2}, {1, 3}, {0, 4}, {2, 5}};
  for (const Keyed& k : in) l.PushBack(k);
  EXPECT_TRUE(l.Sort());
  // Ties keep their insertion order: key 1 has tags 1, 3 and key 2 has tags 0, 2, 5.
  const std::vector<Keyed> expected = {{0, 4}, {1, 1}, {1, 3}, {2, 0}, {2, 2}, {2, 5}};
  EXPECT_EQ(Forward<Keyed>(l), expected);

  TKsLinkList<Unordered> u;
  u.PushBack({2});
  u.PushBack({1});
  EXPECT_FALSE(u.Sort());
  EXPECT_EQ(u.Front()->v, 2);
}

TEST(KsVectorList, RefusesFrontOperationsAndSort) {
  TKsVectorList<int> l;
  EXPECT_TRUE(l.IsArray());
  EXPECT_TRUE(l.IsRandomAccess());
  EXPECT_TRUE(l.PopBack());  // empty: nothing to remove, still true
  for (int v : {3, 1, 2}) l.PushBack(v);
  EXPECT_FALSE(l.PushFront(0));
  EXPECT_FALSE(l.PopFront());
  EXPECT_FALSE(l.Sort());
  EXPECT_EQ(Forward<int>(l), (Ints{3, 1, 2}));
}

TEST(KsVectorList, IteratorsSurviveGrowth) {
  TKsVectorList<int> l;
  l.PushBack(0);
  // Taken while the list holds one element. Growing to 1000 may move the storage, so an iterator
  // that kept a raw element address would dangle here.
  auto first = l.Begin();
  for (int i = 1; i < 1000; ++i) l.PushBack(i);
  EXPECT_EQ(*first, 0);
  first.Next();
  EXPECT_EQ(*first, 1);
  int expect = 0;
  // The increment in the macro argument is sound because EXPECT_EQ evaluates its arguments once.
  for (int v : l) EXPECT_EQ(v, expect++);
  EXPECT_EQ(expect, 1000);
}

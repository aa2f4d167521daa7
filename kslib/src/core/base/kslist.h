#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace QM50 {

// The SDK's list interface. Sequences cross class boundaries as a TKsList<T>; TKsLinkList is
// the doubly linked implementation and TKsVectorList the contiguous one. Lists are walked
// through heap-allocated, polymorphic iterators so that one walk serves both.
//
// Misuse that would otherwise touch memory outside the list answers safely: Front/Back of an
// empty list and Get at an end position give null, Next/Prev never step beyond the ends,
// Equals across lists is false, and Insert/Erase with an iterator of another list, or Erase
// at an end position, return false and leave the list as it was.
template <class T>
class TKsList {
 public:
  // Abstract iterator. A forward iterator designates the element at its position; a reverse
  // iterator records the position after the element it designates.
  class TIteratorData {
   public:
    virtual TIteratorData* Clone() const = 0;
    virtual ~TIteratorData() = default;
    virtual T* Get() = 0;
    virtual const T* Get() const = 0;
    // Forward: toward the back. Reverse: toward the front.
    virtual void Next() = 0;
    virtual void Prev() = 0;
    // Same list and same position.
    virtual bool Equals(const TIteratorData& other) const {
      return Owner() == other.Owner() && IsReverse() == other.IsReverse() &&
             Position() == other.Position();
    }

    // Identity of the iterator, for Equals and for the list that checks a position it is
    // handed: the owning list, the direction and the raw position.
    virtual const void* Owner() const = 0;
    virtual bool IsReverse() const = 0;
    virtual uintptr_t Position() const = 0;
  };

  // Owning handle of one iterator: deletes it on scope exit, clones it on copy. A handle
  // whose iterator could not be allocated is null; it reads as an end position (Get gives
  // null and it equals every other handle), so a walk stops rather than run wild.
  template <class U>
  class THandle {
   public:
    THandle() = default;
    explicit THandle(TIteratorData* data) : mData(data) {}
    THandle(const THandle& o) : mData(o.mData ? o.mData->Clone() : nullptr) {}
    THandle(THandle&&) noexcept = default;
    THandle& operator=(const THandle& o) {
      if (this != &o) mData.reset(o.mData ? o.mData->Clone() : nullptr);
      return *this;
    }
    THandle& operator=(THandle&&) noexcept = default;

    explicit operator bool() const { return mData != nullptr; }
    const TIteratorData* Data() const { return mData.get(); }

    U* Get() const {
      if (!mData) return nullptr;
      if constexpr (std::is_const_v<U>) {
        return static_cast<const TIteratorData&>(*mData).Get();
      } else {
        return mData->Get();
      }
    }
    void Next() {
      if (mData) mData->Next();
    }
    void Prev() {
      if (mData) mData->Prev();
    }
    bool Equals(const THandle& o) const {
      if (!mData || !o.mData) return true;
      return mData->Equals(*o.mData);
    }

    U& operator*() const { return *Get(); }
    U* operator->() const { return Get(); }
    THandle& operator++() {
      Next();
      return *this;
    }
    THandle& operator--() {
      Prev();
      return *this;
    }
    bool operator==(const THandle& o) const { return Equals(o); }

   private:
    std::unique_ptr<TIteratorData> mData;
  };

  using Iterator = THandle<T>;
  using ConstIterator = THandle<const T>;

  TKsList() = default;
  TKsList(const TKsList&) = default;
  TKsList& operator=(const TKsList&) = default;
  virtual ~TKsList() = default;

  // First and last element; null on an empty list.
  const T* Front() const { return ConstIterator(Begin()).Get(); }
  T* Front() { return Iterator(Begin()).Get(); }
  const T* Back() const {
    ConstIterator it = End();
    it.Prev();
    return it.Get();
  }
  T* Back() {
    Iterator it = End();
    it.Prev();
    return it.Get();
  }

  virtual ConstIterator Begin() const = 0;
  virtual Iterator Begin() = 0;
  virtual ConstIterator End() const = 0;
  virtual Iterator End() = 0;
  virtual ConstIterator RBegin() const = 0;
  virtual Iterator RBegin() = 0;
  virtual ConstIterator REnd() const = 0;
  virtual Iterator REnd() = 0;

  // Inserts before the position (for a reverse iterator: after the element it designates).
  virtual bool Insert(const TIteratorData& pos, const T& value) = 0;
  virtual bool IsEmpty() const = 0;
  virtual bool PushBack(const T& value) = 0;
  virtual bool PushFront(const T& value) = 0;
  virtual bool PopBack() = 0;
  virtual bool PopFront() = 0;
  virtual bool Erase(const TIteratorData& pos) = 0;
  virtual bool Clear() = 0;
  // Stable sort into ascending order by T's less-than (pointers by address).
  virtual bool Sort() = 0;

  // Copies every element of other to the back, in order; false as soon as a push fails.
  virtual bool Append(const TKsList& other) {
    if (&other == this) {
      // Appending a list to itself copies the elements it holds now; walking it while it
      // grows would never reach the end.
      std::vector<T> snapshot;
      for (ConstIterator it = other.Begin(); !it.Equals(other.End()); it.Next())
        snapshot.push_back(*it.Get());
      for (const T& v : snapshot)
        if (!PushBack(v)) return false;
      return true;
    }
    for (ConstIterator it = other.Begin(); !it.Equals(other.End()); it.Next())
      if (!PushBack(*it.Get())) return false;
    return true;
  }

  virtual int32_t GetCount() const = 0;
  virtual bool IsArray() const = 0;

  template <class U>
  bool Insert(const THandle<U>& pos, const T& value) {
    return pos.Data() != nullptr && Insert(*pos.Data(), value);
  }
  template <class U>
  bool Erase(const THandle<U>& pos) {
    return pos.Data() != nullptr && Erase(*pos.Data());
  }

  // The same operations under their lower-case and standard-container names, which also make
  // a list usable in a range-based for.
  ConstIterator begin() const { return Begin(); }
  Iterator begin() { return Begin(); }
  ConstIterator end() const { return End(); }
  Iterator end() { return End(); }
  ConstIterator rbegin() const { return RBegin(); }
  Iterator rbegin() { return RBegin(); }
  ConstIterator rend() const { return REnd(); }
  Iterator rend() { return REnd(); }
  int32_t Size() const { return GetCount(); }
  bool IsRandomAccess() const { return IsArray(); }
};

namespace kslist_detail {
template <class T>
inline constexpr bool kHasLess = requires(const T& a, const T& b) {
  { a < b } -> std::convertible_to<bool>;
};
}

// Doubly linked ring of nodes around one sentinel: the sentinel's next node is the first
// element and its previous node the last.
template <class T>
class TKsLinkList : public TKsList<T> {
  using Base = TKsList<T>;

 public:
  using typename Base::ConstIterator;
  using typename Base::Iterator;
  using typename Base::TIteratorData;
  using Base::Erase;
  using Base::Insert;

  TKsLinkList() = default;
  TKsLinkList(const TKsLinkList& o) : Base() { CopyFrom(o); }
  TKsLinkList& operator=(const TKsLinkList& o) {
    if (this != &o) {
      Clear();
      CopyFrom(o);
    }
    return *this;
  }
  ~TKsLinkList() override { Clear(); }

  ConstIterator Begin() const override { return ConstIterator(Make<false>(mSentinel.next)); }
  Iterator Begin() override { return Iterator(Make<false>(mSentinel.next)); }
  ConstIterator End() const override { return ConstIterator(Make<false>(Sentinel())); }
  Iterator End() override { return Iterator(Make<false>(Sentinel())); }
  ConstIterator RBegin() const override { return ConstIterator(Make<true>(Sentinel())); }
  Iterator RBegin() override { return Iterator(Make<true>(Sentinel())); }
  ConstIterator REnd() const override { return ConstIterator(Make<true>(mSentinel.next)); }
  Iterator REnd() override { return Iterator(Make<true>(mSentinel.next)); }

  bool Insert(const TIteratorData& pos, const T& value) override {
    if (pos.Owner() != this) return false;
    return LinkBefore(reinterpret_cast<NodeBase*>(pos.Position()), value);
  }
  bool IsEmpty() const override { return mCount == 0; }
  bool PushBack(const T& value) override { return LinkBefore(Sentinel(), value); }
  bool PushFront(const T& value) override { return LinkBefore(mSentinel.next, value); }
  bool PopBack() override { return Unlink(mSentinel.prev); }
  bool PopFront() override { return Unlink(mSentinel.next); }
  bool Erase(const TIteratorData& pos) override {
    if (pos.Owner() != this) return false;
    NodeBase* node = reinterpret_cast<NodeBase*>(pos.Position());
    return Unlink(pos.IsReverse() ? node->prev : node);
  }
  bool Clear() override {
    NodeBase* n = mSentinel.next;
    while (n != Sentinel()) {
      NodeBase* next = n->next;
      delete static_cast<Node*>(n);
      n = next;
    }
    mSentinel.next = mSentinel.prev = Sentinel();
    mCount = 0;
    return true;
  }
  bool Sort() override {
    if constexpr (kslist_detail::kHasLess<T>) {
      std::vector<Node*> nodes;
      nodes.reserve(size_t(mCount));
      for (NodeBase* n = mSentinel.next; n != Sentinel(); n = n->next)
        nodes.push_back(static_cast<Node*>(n));
      std::stable_sort(nodes.begin(), nodes.end(),
                       [](const Node* a, const Node* b) { return std::less<T>{}(a->value, b->value); });
      NodeBase* prev = Sentinel();
      for (Node* n : nodes) {
        prev->next = n;
        n->prev = prev;
        prev = n;
      }
      prev->next = Sentinel();
      mSentinel.prev = prev;
      return true;
    } else {
      return false;  // the element type has no ordering
    }
  }
  int32_t GetCount() const override { return mCount; }
  bool IsArray() const override { return false; }

 private:
  struct NodeBase {
    NodeBase* next;
    NodeBase* prev;
  };
  struct Node : NodeBase {
    explicit Node(const T& v) : NodeBase{nullptr, nullptr}, value(v) {}
    T value;
  };

  NodeBase* Sentinel() const { return const_cast<NodeBase*>(&mSentinel); }

  void CopyFrom(const TKsLinkList& o) {
    for (NodeBase* n = o.mSentinel.next; n != o.Sentinel(); n = n->next)
      PushBack(static_cast<Node*>(n)->value);
  }

  bool LinkBefore(NodeBase* pos, const T& value) {
    Node* n = new (std::nothrow) Node(value);
    if (!n) return false;
    n->next = pos;
    n->prev = pos->prev;
    pos->prev->next = n;
    pos->prev = n;
    ++mCount;
    return true;
  }

  bool Unlink(NodeBase* node) {
    if (node == Sentinel()) return false;  // empty list, or an end position
    node->prev->next = node->next;
    node->next->prev = node->prev;
    delete static_cast<Node*>(node);
    --mCount;
    return true;
  }

  // Forward iterators designate their node; reverse iterators the node before theirs.
  template <bool Reverse>
  class TIter final : public TIteratorData {
   public:
    TIter(const TKsLinkList* list, NodeBase* node) : mList(list), mNode(node) {}
    TIteratorData* Clone() const override { return new (std::nothrow) TIter(*this); }
    T* Get() override { return Element(); }
    const T* Get() const override { return Element(); }
    void Next() override { Step(!Reverse); }
    void Prev() override { Step(Reverse); }
    const void* Owner() const override { return mList; }
    bool IsReverse() const override { return Reverse; }
    uintptr_t Position() const override { return reinterpret_cast<uintptr_t>(mNode); }

   private:
    T* Element() const {
      NodeBase* n = Reverse ? mNode->prev : mNode;
      return n == mList->Sentinel() ? nullptr : &static_cast<Node*>(n)->value;
    }
    // Moves one node toward the back or the front, stopping at the ends: nothing lies behind
    // the sentinel, and nothing before the first node (forward) or at it (reverse).
    void Step(bool towardBack) {
      const NodeBase* sentinel = mList->Sentinel();
      if (towardBack) {
        if (mNode != sentinel) mNode = mNode->next;
      } else if (Reverse ? mNode != sentinel->next : mNode->prev != sentinel) {
        mNode = mNode->prev;
      }
    }

    const TKsLinkList* mList;
    NodeBase* mNode;
  };

  template <bool Reverse>
  TIteratorData* Make(NodeBase* node) const {
    return new (std::nothrow) TIter<Reverse>(this, node);
  }

  NodeBase mSentinel{&mSentinel, &mSentinel};
  int32_t mCount = 0;
};

// Contiguous growable array; grows by half its capacity (at least to the size needed). It does
// not add or remove at the front: PushFront, PopFront and Sort answer false.
template <class T>
class TKsVectorList : public TKsList<T> {
  using Base = TKsList<T>;

 public:
  using typename Base::ConstIterator;
  using typename Base::Iterator;
  using typename Base::TIteratorData;
  using Base::Erase;
  using Base::Insert;

  TKsVectorList() = default;
  TKsVectorList(const TKsVectorList& o) : Base(), mItems(o.mItems) {}
  TKsVectorList& operator=(const TKsVectorList& o) {
    if (this != &o) mItems = o.mItems;
    return *this;
  }

  ConstIterator Begin() const override { return ConstIterator(Make<false>(0)); }
  Iterator Begin() override { return Iterator(Make<false>(0)); }
  ConstIterator End() const override { return ConstIterator(Make<false>(mItems.size())); }
  Iterator End() override { return Iterator(Make<false>(mItems.size())); }
  ConstIterator RBegin() const override { return ConstIterator(Make<true>(mItems.size())); }
  Iterator RBegin() override { return Iterator(Make<true>(mItems.size())); }
  ConstIterator REnd() const override { return ConstIterator(Make<true>(0)); }
  Iterator REnd() override { return Iterator(Make<true>(0)); }

  bool Insert(const TIteratorData& pos, const T& value) override {
    if (pos.Owner() != this || pos.Position() > mItems.size()) return false;
    Grow();
    mItems.insert(mItems.begin() + std::ptrdiff_t(pos.Position()), value);
    return true;
  }
  bool IsEmpty() const override { return mItems.empty(); }
  bool PushBack(const T& value) override {
    Grow();
    mItems.push_back(value);
    return true;
  }
  bool PushFront(const T&) override { return false; }
  bool PopBack() override {
    if (!mItems.empty()) mItems.pop_back();
    return true;
  }
  bool PopFront() override { return false; }
  bool Erase(const TIteratorData& pos) override {
    if (pos.Owner() != this) return false;
    size_t index = pos.Position();
    if (pos.IsReverse()) {
      if (index == 0) return false;
      --index;
    }
    if (index >= mItems.size()) return false;
    mItems.erase(mItems.begin() + std::ptrdiff_t(index));
    return true;
  }
  bool Clear() override {
    mItems.clear();
    return true;
  }
  bool Sort() override { return false; }
  int32_t GetCount() const override { return int32_t(mItems.size()); }
  bool IsArray() const override { return true; }

 private:
  void Grow() {
    if (mItems.size() < mItems.capacity()) return;
    mItems.reserve(std::max(mItems.size() + 1, mItems.capacity() + mItems.capacity() / 2));
  }

  // Positions are element indexes; a reverse iterator at index i designates element i - 1.
  template <bool Reverse>
  class TIter final : public TIteratorData {
   public:
    TIter(const TKsVectorList* list, size_t index) : mList(list), mIndex(index) {}
    TIteratorData* Clone() const override { return new (std::nothrow) TIter(*this); }
    T* Get() override { return Element(); }
    const T* Get() const override { return Element(); }
    void Next() override { Step(!Reverse); }
    void Prev() override { Step(Reverse); }
    const void* Owner() const override { return mList; }
    bool IsReverse() const override { return Reverse; }
    uintptr_t Position() const override { return mIndex; }

   private:
    T* Element() const {
      const size_t size = mList->mItems.size();
      if (Reverse ? (mIndex == 0 || mIndex > size) : mIndex >= size) return nullptr;
      return const_cast<T*>(&mList->mItems[Reverse ? mIndex - 1 : mIndex]);
    }
    void Step(bool up) {
      if (up) {
        if (mIndex < mList->mItems.size()) ++mIndex;
      } else {
        if (mIndex > 0) --mIndex;
      }
    }

    const TKsVectorList* mList;
    size_t mIndex;
  };

  template <bool Reverse>
  TIteratorData* Make(size_t index) const {
    return new (std::nothrow) TIter<Reverse>(this, index);
  }

  std::vector<T> mItems;
};

}  // namespace QM50

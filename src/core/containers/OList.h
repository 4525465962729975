// Intrusive doubly linked lists: elements derive from ONode and carry their own links and the
// list that holds them. A list owns its nodes and deletes them when it is destroyed; a node
// that is deleted first leaves its list on the way out.
#pragma once

#include <iterator>

class OList;

class ONode
{
public:
    ONode() noexcept = default;
    ONode(const ONode&) = delete;
    ONode& operator=(const ONode&) = delete;
    virtual ~ONode() { Unlink(); }

    ONode* GetNext() const noexcept { return m_next; }
    ONode* GetPrev() const noexcept { return m_prev; }
    OList* GetList() const noexcept { return m_list; }

    // Takes the node out of whatever list holds it; the node is not deleted.
    void Unlink() noexcept;

private:
    friend class OList;

    ONode* m_next = nullptr;
    ONode* m_prev = nullptr;
    OList* m_list = nullptr;
};

// Walks the nodes of a list as N&. The node under the iterator must stay in the list until the
// iterator moves on.
template <typename N>
class ONodeIterator
{
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = N;
    using difference_type = std::ptrdiff_t;
    using pointer = N*;
    using reference = N&;

    ONodeIterator() noexcept = default;
    explicit ONodeIterator(ONode* node) noexcept
        : m_node(node)
    {
    }
    N& operator*() const noexcept { return static_cast<N&>(*m_node); }
    N* operator->() const noexcept { return static_cast<N*>(m_node); }
    ONodeIterator& operator++() noexcept
    {
        m_node = m_node->GetNext();
        return *this;
    }
    ONodeIterator operator++(int) noexcept
    {
        ONodeIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const ONodeIterator& other) const noexcept = default;

private:
    ONode* m_node = nullptr;
};

class OList
{
public:
    OList() noexcept = default;
    OList(const OList&) = delete;
    OList& operator=(const OList&) = delete;
    OList(OList&& other) noexcept;
    OList& operator=(OList&& other) noexcept;
    virtual ~OList() { DeleteAll(); }

    // A new empty node of the plain node class, linked nowhere; the caller fills and links it.
    virtual ONode* NewNode();

    ONode* GetHead() const noexcept { return m_head; }
    ONode* GetTail() const noexcept { return m_tail; }
    bool IsEmpty() const noexcept { return m_head == nullptr; }

    // Each insertion takes the node out of the list it is in first, so moving a node within
    // this list is one call. An anchor x that is not in this list, or is the node itself,
    // leaves everything as it was.
    void AddHead(ONode* node) noexcept;
    void AddTail(ONode* node) noexcept;
    void InsertBefore(ONode* node, ONode* x) noexcept;
    void InsertAfter(ONode* node, ONode* x) noexcept;

    // Unlinks the node when it is in this list; a node of another list, or of none, stays put.
    void Remove(ONode* node) noexcept;

    // Deletes every node, from the head on.
    void DeleteAll() noexcept;

    ONodeIterator<ONode> begin() const noexcept { return ONodeIterator<ONode>(m_head); }
    ONodeIterator<ONode> end() const noexcept { return {}; }

private:
    friend class ONode;

    void LinkBetween(ONode* node, ONode* prev, ONode* next) noexcept;
    void TakeNodesOf(OList& other) noexcept;

    ONode* m_head = nullptr;
    ONode* m_tail = nullptr;
};

// A list of nodes of class N (derived from ONode): the same list with typed access.
template <typename N, typename Base = OList>
class OList_T : public Base
{
public:
    OList_T() noexcept = default;
    OList_T(OList_T&&) noexcept = default;
    OList_T& operator=(OList_T&&) noexcept = default;
    ~OList_T() override = default;

    N* GetHead() const noexcept { return static_cast<N*>(Base::GetHead()); }
    N* GetTail() const noexcept { return static_cast<N*>(Base::GetTail()); }
    static N* Next(const N* node) noexcept { return static_cast<N*>(node->GetNext()); }
    static N* Prev(const N* node) noexcept { return static_cast<N*>(node->GetPrev()); }

    void AddHead(N* node) noexcept { Base::AddHead(node); }
    void AddTail(N* node) noexcept { Base::AddTail(node); }
    void InsertBefore(N* node, N* x) noexcept { Base::InsertBefore(node, x); }
    void InsertAfter(N* node, N* x) noexcept { Base::InsertAfter(node, x); }
    void Remove(N* node) noexcept { Base::Remove(node); }

    ONodeIterator<N> begin() const noexcept { return ONodeIterator<N>(Base::GetHead()); }
    ONodeIterator<N> end() const noexcept { return {}; }
};

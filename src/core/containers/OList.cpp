#include "core/containers/OList.h"

#include <utility>

void ONode::Unlink() noexcept
{
    if (m_list != nullptr)
    {
        if (m_list->m_head == this)
            m_list->m_head = m_next;
        if (m_list->m_tail == this)
            m_list->m_tail = m_prev;
        m_list = nullptr;
    }
    if (m_next != nullptr)
        m_next->m_prev = m_prev;
    if (m_prev != nullptr)
        m_prev->m_next = m_next;
    m_next = nullptr;
    m_prev = nullptr;
}

OList::OList(OList&& other) noexcept
{
    TakeNodesOf(other);
}

OList& OList::operator=(OList&& other) noexcept
{
    if (this != &other)
    {
        DeleteAll();
        TakeNodesOf(other);
    }
    return *this;
}

void OList::TakeNodesOf(OList& other) noexcept
{
    m_head = std::exchange(other.m_head, nullptr);
    m_tail = std::exchange(other.m_tail, nullptr);
    for (ONode* node = m_head; node != nullptr; node = node->m_next)
        node->m_list = this;
}

ONode* OList::NewNode()
{
    return new ONode();
}

void OList::LinkBetween(ONode* node, ONode* prev, ONode* next) noexcept
{
    node->m_prev = prev;
    node->m_next = next;
    node->m_list = this;
    if (prev != nullptr)
        prev->m_next = node;
    else
        m_head = node;
    if (next != nullptr)
        next->m_prev = node;
    else
        m_tail = node;
}

void OList::AddHead(ONode* node) noexcept
{
    if (node == nullptr)
        return;
    node->Unlink();
    LinkBetween(node, nullptr, m_head);
}

void OList::AddTail(ONode* node) noexcept
{
    if (node == nullptr)
        return;
    node->Unlink();
    LinkBetween(node, m_tail, nullptr);
}

void OList::InsertBefore(ONode* node, ONode* x) noexcept
{
    if (node == nullptr || x == nullptr || node == x || x->m_list != this)
        return;
    node->Unlink();
    LinkBetween(node, x->m_prev, x);
}

void OList::InsertAfter(ONode* node, ONode* x) noexcept
{
    if (node == nullptr || x == nullptr || node == x || x->m_list != this)
        return;
    node->Unlink();
    LinkBetween(node, x, x->m_next);
}

void OList::Remove(ONode* node) noexcept
{
    if (node != nullptr && node->m_list == this)
        node->Unlink();
}

void OList::DeleteAll() noexcept
{
    while (ONode* node = m_head)
    {
        m_head = node->m_next;
        delete node; // the node's destructor unlinks it from its neighbours
    }
    m_tail = nullptr;
}

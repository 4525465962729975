#include "core/containers/OList.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace
{

struct NamedNode : ONode
{
    NamedNode(std::string name, std::vector<std::string>* deaths = nullptr)
        : name(std::move(name))
        , deaths(deaths)
    {
    }
    ~NamedNode() override
    {
        if (deaths != nullptr)
            deaths->push_back(name);
    }
    std::string name;
    std::vector<std::string>* deaths;
};

using NamedList = OList_T<NamedNode>;

std::vector<std::string> Names(const NamedList& list)
{
    std::vector<std::string> names;
    for (const NamedNode& node : list)
        names.push_back(node.name);
    return names;
}

// Checks the links in both directions against the list's head and tail.
void ExpectConsistent(const NamedList& list)
{
    std::vector<const ONode*> forward;
    for (const ONode* node = list.GetHead(); node != nullptr; node = node->GetNext())
    {
        EXPECT_EQ(node->GetList(), &list);
        forward.push_back(node);
    }
    std::vector<const ONode*> backward;
    for (const ONode* node = list.GetTail(); node != nullptr; node = node->GetPrev())
        backward.insert(backward.begin(), node);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(list.GetHead() == nullptr, list.GetTail() == nullptr);
}

class OListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"head", "middle", "tail"})
        {
            auto* node = new NamedNode(name, &deaths);
            list.AddTail(node);
            nodes.push_back(node);
        }
    }

    std::vector<std::string> deaths; // outlives the list
    NamedList list;
    std::vector<NamedNode*> nodes;
};

TEST_F(OListTest, RemovingTheHeadOrTheOnlyNodeLeavesCleanLinks)
{
    list.Remove(nodes[0]);
    EXPECT_EQ(list.GetHead(), nodes[1]);
    EXPECT_EQ(nodes[1]->GetPrev(), nullptr);
    EXPECT_EQ(nodes[0]->GetList(), nullptr);
    EXPECT_EQ(nodes[0]->GetNext(), nullptr);
    ExpectConsistent(list);
    delete nodes[0];

    NamedList single;
    NamedNode only("only");
    single.AddHead(&only);
    single.Remove(&only);
    EXPECT_EQ(single.GetHead(), nullptr);
    EXPECT_EQ(single.GetTail(), nullptr);
    EXPECT_EQ(only.GetList(), nullptr);
}

TEST_F(OListTest, InsertionsMoveNodesWithinTheList)
{
    list.InsertBefore(nodes[2], nodes[0]);
    EXPECT_THAT(Names(list), ElementsAre("tail", "head", "middle"));
    EXPECT_EQ(list.GetTail(), nodes[1]);
    ExpectConsistent(list);

    list.InsertAfter(nodes[2], nodes[1]);
    EXPECT_THAT(Names(list), ElementsAre("head", "middle", "tail"));
    list.AddHead(nodes[1]);
    EXPECT_THAT(Names(list), ElementsAre("middle", "head", "tail"));
    list.AddTail(nodes[1]);
    EXPECT_THAT(Names(list), ElementsAre("head", "tail", "middle"));
    ExpectConsistent(list);
}

TEST_F(OListTest, NodesOfAnotherListAreNeitherRemovedNorUsedAsAnchors)
{
    NamedList other;
    auto* stranger = new NamedNode("stranger", &deaths);
    other.AddTail(stranger);

    list.Remove(stranger);
    EXPECT_EQ(stranger->GetList(), &other);
    list.InsertBefore(nodes[0], stranger);
    list.InsertAfter(nodes[0], nodes[0]);
    EXPECT_THAT(Names(list), ElementsAre("head", "middle", "tail"));
    ExpectConsistent(list);

    list.AddTail(stranger); // moving a node between lists takes it out of the first
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_THAT(Names(list), ElementsAre("head", "middle", "tail", "stranger"));
}

TEST_F(OListTest, DeletingANodeTakesItOutOfItsList)
{
    delete nodes[1];
    EXPECT_THAT(Names(list), ElementsAre("head", "tail"));
    ExpectConsistent(list);
    delete nodes[2];
    EXPECT_EQ(list.GetTail(), nodes[0]);
    ExpectConsistent(list);
}

TEST_F(OListTest, DestroyingOrMovingTheListHandlesEveryNodeOnce)
{
    {
        NamedList moved(std::move(list));
        EXPECT_TRUE(list.IsEmpty());
        EXPECT_THAT(Names(moved), ElementsAre("head", "middle", "tail"));
        ExpectConsistent(moved);
    }
    EXPECT_THAT(deaths, ElementsAre("head", "middle", "tail"));
}

TEST(OListNewNodeTest, GivesAnUnlinkedNodeThatTheCallerLinks)
{
    OList list;
    ONode* node = list.NewNode();
    EXPECT_EQ(node->GetList(), nullptr);
    list.AddTail(node);
    EXPECT_EQ(list.GetHead(), node);
}

} // namespace

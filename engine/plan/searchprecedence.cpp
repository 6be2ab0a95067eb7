/*
 * Turns containment between table entries into lists by node, for the checks on moves. Nodes are
 * counted first, running sums then give each node's range, and a last pass fills both directions
 * at once.
 */
#include "searchprecedence.h"

#include "containment.h"

void SearchPrecedence::relate(const Containment &inside, const std::vector<std::int32_t> &order)
{
    // A node with exactly 64 relations on one side stays movable; the 65th fixes it.
    constexpr std::size_t most = 64;
    const std::size_t nodes = order.size() + 1;
    // Every contour must itself be in order, since its node number is used as an index below.
    std::vector<std::int64_t> nodeOf(inside.innerCount.size(), -1);
    for (std::size_t k = 0; k < order.size(); ++k)
        nodeOf[static_cast<std::size_t>(order[k])] = static_cast<std::int64_t>(k + 1);
    aroundStart_.assign(nodes + 1, 0);
    withinStart_.assign(nodes + 1, 0);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto entry = static_cast<std::size_t>(order[k]);
        // Counts sit one slot late, so the sums turn them into starts. With order {5, 2} and 2
        // around 5, aroundStart_ becomes 0, 0, 1, 1 and withinStart_ 0, 0, 0, 1.
        aroundStart_[k + 2] = static_cast<std::int64_t>(inside.containersOf(entry).size());
        for (std::int32_t c : inside.containersOf(entry))
            ++withinStart_[static_cast<std::size_t>(nodeOf[static_cast<std::size_t>(c)]) + 1];
    }
    for (std::size_t v = 1; v <= nodes; ++v) {
        aroundStart_[v] += aroundStart_[v - 1];
        withinStart_[v] += withinStart_[v - 1];
    }
    around_.resize(static_cast<std::size_t>(aroundStart_[nodes]));
    within_.resize(static_cast<std::size_t>(withinStart_[nodes]));
    // Write cursors, apart from withinStart_, which must keep the starts.
    std::vector<std::int64_t> at(withinStart_.begin(), withinStart_.end() - 1);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto v = static_cast<std::int64_t>(k + 1);
        std::int64_t to = aroundStart_[static_cast<std::size_t>(v)];
        for (std::int32_t c : inside.containersOf(static_cast<std::size_t>(order[k]))) {
            const std::int64_t cn = nodeOf[static_cast<std::size_t>(c)];
            around_[static_cast<std::size_t>(to++)] = cn;
            within_[static_cast<std::size_t>(at[static_cast<std::size_t>(cn)]++)] = v;
        }
    }
    fixed_.assign(nodes, 0);
    for (std::size_t v = 1; v < nodes; ++v)
        fixed_[v] = aroundStart_[v + 1] - aroundStart_[v] > static_cast<std::int64_t>(most) ||
                    withinStart_[v + 1] - withinStart_[v] > static_cast<std::int64_t>(most);
}

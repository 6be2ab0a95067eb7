#include "chainorder.h"

#include "entitytable.h"
#include "entrytree.h"
#include "plainorder.h"
#include "rankfeed.h"

using entrytree::EntryTree;
using entrytree::TreeVerdict;

namespace {

template <int Dim>
TreeVerdict chain(const EntityTable &table, const StartPoint &start, double z, double (&p)[3],
                  RankFeed &ranks)
{
    EntryTree<Dim> tree(table, z);
    if (tree.verdict() != TreeVerdict::Usable) return tree.verdict();
    while (!tree.empty())
        ranks.push(tree.takeNearest(start, p));
    ranks.flush();
    return TreeVerdict::Usable;
}

} // namespace

void orderChain(const EntityTable &table, const StartPoint &start, RankFeed &ranks)
{
    double p[3] = {static_cast<double>(start.x), static_cast<double>(start.y),
                   static_cast<double>(start.z)};
    // Infinite coordinates give NaN distances, whose order only the scan itself defines.
    if (!entrytree::finitePoint(p[0], p[1], p[2])) {
        orderPlain(table, SortCriterion::LastPart, start, ranks);
        return;
    }
    if (table.anzpoly == 0) return;
    // A flat drawing keeps no z in the tree: 40 bytes a point instead of 56. The
    // build finds out whether it is, in the pass over the table it makes anyway,
    // and gives no rank before it knows.
    TreeVerdict verdict = chain<2>(table, start, table.polys[0].reinz, p, ranks);
    if (verdict == TreeVerdict::NotFlat) verdict = chain<3>(table, start, 0, p, ranks);
    if (verdict == TreeVerdict::NotFinite) orderPlain(table, SortCriterion::LastPart, start, ranks);
}

/*
 * Sends a table to one of three orderings, by plan and criterion, and passes the caller's RankFeed
 * through so that ranks go straight into it.
 */
#include "ordering.h"

#include "chainorder.h"
#include "distanceorder.h"
#include "entitytable.h"
#include "planorder.h"
#include "rankfeed.h"

void orderEntities(const EntityTable &table, SortCriterion criterion, const StartPoint &start,
                   RankFeed &ranks)
{
    // The chain serves one criterion and so isn't told which; a new criterion would fall through
    // to the distance order.
    if (criterion == SortCriterion::LastPart)
        orderChain(table, start, ranks);
    else
        orderByDistance(table, criterion, start, ranks);
}

void orderEntities(const EntityTable &table, SortCriterion criterion, const StartPoint &start,
                   const PlanOptions &plan, RankFeed &ranks)
{
    if (plan.any())
        orderPlanned(table, criterion, start, plan, ranks);
    else
        orderEntities(table, criterion, start, ranks);
}

void orderTable(EntityTable &table, SortCriterion criterion, const StartPoint &start)
{
    RankFeed ranks;
    // Sized before the ordering gives its first rank.
    ranks.reset(static_cast<std::size_t>(table.anzpoly));
    orderEntities(table, criterion, start, ranks);
    // The ordering sees the table as const, so its ranks reach the table only here, once it has
    // returned.
    ranks.copyToTable(table);
}

#pragma once

#include "criterion.h"
#include "entitytable.h"
#include "planoptions.h"
#include "sortrun.h"

#include <string>
#include <vector>

// A scratch folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);

// Sorts the bytes through real files and returns the output's bytes.
// pairwise selects the second pass that reads the input pair by pair again.
std::string sortBytes(const std::string &input, EntityTable &table,
                      SortCriterion criterion = SortCriterion::LastPart, StartPoint start = {},
                      bool pairwise = false);
std::string sortBytes(const std::string &input, SortCriterion criterion = SortCriterion::LastPart,
                      StartPoint start = {}, bool pairwise = false);

// Joins lines with LF, the way hand-written fixtures are easiest to read.
std::string lf(const std::vector<std::string> &lines);
// The same lines as the program writes them, each ending in CR LF.
std::string crlf(const std::vector<std::string> &lines);

// A LINE at x, with LF line ends.
std::string lineAt(const std::string &x);
// What the program makes of LF-only text: CR dropped, every line ending in CR LF.
std::string asWritten(const std::string &text);

// The greedy chain's order of the sorted table: table indices by rank.
std::vector<std::int32_t> chainOrder(const EntityTable &table);

// How many descriptors the process holds open now.
std::size_t openDescriptors();

// A sort under a plan through real files: its result, the output's bytes, the table and each
// entry's rank.
struct PlanSorted {
    SortResult result;
    std::string output;
    EntityTable table;
    std::vector<int> ranks;
};
// How sortWith sorts beyond the criterion and the plan.
struct SortWay {
    bool plain = false;     // ranked by the plain scans
    bool keepLines = false; // the table keeps the entities' lines
    StartPoint start{5, -3, 0};
};
// Sorts the input as the way says; a sort that fails is a test failure.
void sortWith(PlanSorted &run, const std::string &input, SortCriterion criterion,
              const PlanOptions &plan, const SortWay &way);
void sortWith(PlanSorted &run, const std::string &input, SortCriterion criterion,
              const PlanOptions &plan, bool plain = false);

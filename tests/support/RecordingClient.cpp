/*
 * Logs each client call as one record, then asks the matching answer function, if set, and writes
 * its reply back into that record. Record raises the counter of the kind before the answer runs,
 * and that count is the 1-based number the answer receives. The log and the counters describe the
 * same calls, so they grow together in Record and are reset together in Clear.
 */
#include "RecordingClient.h"

#include <algorithm>
#include <iterator>

namespace VelkorTest {

using Miravel::ConformerStructure;

namespace {

// Index into counts. The enumerators are letters, so their values cannot serve as indices
// themselves.
int Slot(ClientCall kind) {
    switch (kind) {
        case ClientCall::CalculateEnergy:
            return 0;
        case ClientCall::OptimizeStructure:
            return 1;
        case ClientCall::AddConformer:
            return 2;
        case ClientCall::StopRequested:
            return 3;
        case ClientCall::UpdateProgress:
            return 4;
        case ClientCall::ReportMessage:
            return 5;
    }
    return 5;
}

}  // namespace

std::vector<Miravel::CPoint3d> PositionsOf(const ConformerStructure& structure) {
    std::vector<Miravel::CPoint3d> out;
    out.reserve(structure.Atoms().size());
    for (const Miravel::ConformerAtom& a : structure.Atoms()) out.push_back(a.Coord());
    return out;
}

// Replaces any stopAnswer set before. With n = 3, polls 1 and 2 answer false and poll 3 and later
// ones true; n of 1 or less stops at the first poll.
void RecordingClient::StopFromPoll(int n) {
    stopAnswer = [n](int poll) { return poll >= n; };
}

// Answers may record calls of their own (a nested search, say): callers
// address their record by index once an answer has run.
RecordedCall& RecordingClient::Record(ClientCall kind, const ConformerStructure* structure) {
    calls.emplace_back();
    RecordedCall& call = calls.back();
    call.kind = kind;
    call.structure = structure;
    // Copied now because the structure belongs to the caller and may change later; an
    // optimizeAnswer may even move the atoms during this same call.
    if (structure != nullptr && recordPositions) call.positions = PositionsOf(*structure);
    ++counts[Slot(kind)];
    return call;
}

std::vector<RecordedCall> RecordingClient::CallsOf(ClientCall kind) const {
    std::vector<RecordedCall> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [kind](const RecordedCall& c) { return c.kind == kind; });
    return out;
}

int RecordingClient::Count(ClientCall kind) const { return counts[Slot(kind)]; }

std::string RecordingClient::Trace() const {
    std::string out;
    out.reserve(calls.size());
    for (const RecordedCall& c : calls) out.push_back(static_cast<char>(c.kind));
    return out;
}

// With recordPositions off this still gives one entry per AddConformer, each of them empty.
std::vector<std::vector<Miravel::CPoint3d>> RecordingClient::ConformerPositions() const {
    std::vector<std::vector<Miravel::CPoint3d>> out;
    for (const RecordedCall& c : calls) {
        if (c.kind == ClientCall::AddConformer) out.push_back(c.positions);
    }
    return out;
}

// The answers and recordPositions stay as set, but numbering restarts at 1, so a StopFromPoll
// limit counts afresh.
void RecordingClient::Clear() {
    calls.clear();
    std::fill(std::begin(counts), std::end(counts), 0);
}

double RecordingClient::CalculateEnergy(const ConformerStructure& structure) {
    // The size before Record is the new record's index; it stays good when nested calls make the
    // vector reallocate, but not if an answer calls Clear.
    const std::size_t index = calls.size();
    Record(ClientCall::CalculateEnergy, &structure);
    const int n = Count(ClientCall::CalculateEnergy);
    const double energy = energyAnswer ? energyAnswer(structure, n) : 0.0;
    calls[index].answeredEnergy = energy;
    return energy;
}

double RecordingClient::OptimizeStructure(ConformerStructure& structure) {
    const std::size_t index = calls.size();
    Record(ClientCall::OptimizeStructure, &structure);
    const int n = Count(ClientCall::OptimizeStructure);
    const double energy = optimizeAnswer ? optimizeAnswer(structure, n) : 0.0;
    calls[index].answeredEnergy = energy;
    return energy;
}

void RecordingClient::AddConformer(const ConformerStructure& structure, const ConformerStructure** optimized,
                                   const double* energy, int flags) {
    const std::size_t index = calls.size();
    RecordedCall& call = Record(ClientCall::AddConformer, &structure);
    // True only for a valid out-pointer that holds null; a null out-pointer gives false.
    call.optimizedWasNull = optimized != nullptr && *optimized == nullptr;
    call.hasEnergy = energy != nullptr;
    call.energy = energy != nullptr ? *energy : 0.0;
    call.flags = flags;
    const int n = Count(ClientCall::AddConformer);
    const ConformerStructure* answer = optimizedAnswer ? optimizedAnswer(structure, n) : nullptr;
    calls[index].answeredOptimized = answer;
    // Without an answer the caller's pointer keeps its value.
    if (optimized != nullptr && answer != nullptr) *optimized = answer;
}

bool RecordingClient::StopRequested() {
    const std::size_t index = calls.size();
    Record(ClientCall::StopRequested, nullptr);
    const int n = Count(ClientCall::StopRequested);
    const bool stop = stopAnswer ? stopAnswer(n) : false;
    calls[index].answeredStop = stop;
    return stop;
}

void RecordingClient::UpdateProgress(int done, int total) {
    RecordedCall& call = Record(ClientCall::UpdateProgress, nullptr);
    call.done = done;
    call.total = total;
}

void RecordingClient::ReportMessage(const std::string& text) { Record(ClientCall::ReportMessage, nullptr).text = text; }

}  // namespace VelkorTest

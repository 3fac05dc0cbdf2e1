/*
 * Drives a MoleculeReader and turns what goes wrong into error and warning lines. ForEachMolecule
 * fetches a record's text, offers it to the quick callback, and parses it for the main callback
 * only if the quick one declines. A failure inside one record is reported, counted in RunStatus
 * and passed over, whereas an InputError from the reader ends the loop. OpenFile and
 * ReadFirstMolecule report in the same way but count nothing, so their callers must act on the
 * null or false.
 */
#include "RecordLoop.h"

#include "FailureText.h"
#include "TextUtilities.h"
#include <velkor/CException.h>

namespace VelkorHost {

std::unique_ptr<MoleculeReader> OpenFile(const std::string& path, const ReadOptions& options) {
    try {
        return MoleculeReader::Open(path, options);
    } catch (const InputError& error) {
        // Index 0 and an empty title mark an error of the file as a whole rather than of one
        // record.
        ReportError(RecordLocation{path, 0, ""}, error.what());
        return nullptr;
    }
}

bool ReadFirstMolecule(MoleculeReader& reader, MoleculeRecord& record) {
    try {
        if (!reader.Next(record)) {
            ReportError(RecordLocation{reader.SourceName(), 0, ""}, "no molecule in the file");
            return false;
        }
    } catch (const InputError& error) {
        ReportError(RecordLocation{reader.SourceName(), 0, ""}, error.what());
        return false;
    }
    // Warnings go out before the molecule is checked, so those of a failed record are shown too.
    for (const std::string& warning : record.warnings) {
        ReportWarning(record.location, warning);
    }
    // A first record that fails is not skipped in favour of the second.
    if (!record.molecule) {
        ReportError(record.location, record.error);
        return false;
    }
    return true;
}

std::string RecordLabel(const RecordLocation& location) {
    return location.title.empty() ? "record " + std::to_string(location.index) : EscapeForTerminal(location.title);
}

int ForEachMolecule(MoleculeReader& reader, RunStatus& status,
                    const std::function<void(MoleculeRecord& record)>& handle) {
    // A quick callback that declines each record sends them all on to parsing.
    return ForEachMolecule(
        reader, status, [](const RecordText&, const RecordLocation&) { return false; }, handle);
}

int ForEachMolecule(MoleculeReader& reader, RunStatus& status,
                    const std::function<bool(const RecordText& text, const RecordLocation& location)>& quick,
                    const std::function<void(MoleculeRecord& record)>& handle) {
    int handled = 0;
    // These three live outside the loop so that their storage serves record after record.
    RecordText text;
    RecordLocation location;
    MoleculeRecord record;
    // One record's work; false when it failed (reported).
    const auto attempt = [&](const RecordLocation& where, const auto& work) {
        // Catching here, inside the loop, confines the failure to one record. Even an InputError
        // thrown by a callback stops here as a std::exception and does not end the run.
        try {
            work();
            return true;
        } catch (const Properties::CException& error) {
            ReportError(where, error.Message());
        } catch (const std::exception& error) {
            ReportError(where, DescribeFailure(error));
        }
        status.Fail();
        return false;
    };
    try {
        while (reader.NextText(text, location)) {
            bool taken = false;
            // A throw from quick has already been reported and counted, so the record is not
            // parsed afterwards.
            if (!attempt(location, [&] { taken = quick(text, location); })) {
                continue;
            }
            if (taken) {
                ++handled;
                continue;
            }
            reader.Read(text, location, record);
            for (const std::string& warning : record.warnings) {
                ReportWarning(record.location, warning);
            }
            if (!record.molecule) {
                ReportError(record.location, record.error);
                status.Fail();
                continue;
            }
            if (attempt(record.location, [&] { handle(record); })) {
                ++handled;
            }
        }
    } catch (const InputError& error) {
        std::string message = error.what();
        // Tells how far the file was readable: a break after three records adds "(after record
        // 3)".
        if (reader.RecordCount() > 0) {
            message += " (after record " + std::to_string(reader.RecordCount()) + ")";
        }
        ReportError(RecordLocation{reader.SourceName(), 0, ""}, message);
        status.Fail();
        return handled;
    }
    // Counts records returned by the reader, not those handled: a file whose three records all
    // fail gives three failures and a result of 0, but not this message.
    if (reader.RecordCount() == 0) {
        ReportError(RecordLocation{reader.SourceName(), 0, ""}, "no molecule in the file");
        status.Fail();
    }
    return handled;
}

}  // namespace VelkorHost

/*
 * Wraps the number ranges of VelkorHost as CLI11 validators and rewords their refusals for the
 * user.
 */
#include "NumberOptions.h"

#include "NumberRange.h"
#include "TableOptions.h"

namespace VelkorCli {

// The VelkorHost:: qualifier matters here and below: unqualified, the name would find this very
// function.
CLI::Validator AtLeast(double bound) { return RangeCheck(VelkorHost::AtLeast(bound)); }

CLI::Validator Above(double bound) { return RangeCheck(VelkorHost::Above(bound)); }

CLI::Validator Between(double low, double high) { return RangeCheck(VelkorHost::Between(low, high)); }

CLI::Validator WholeAtLeast(long long bound) { return RangeCheck(VelkorHost::WholeAtLeast(bound)); }

CLI::Validator WholeBetween(long long low, long long high) { return RangeCheck(VelkorHost::WholeBetween(low, high)); }

std::string UsageMessage(const std::string& parseError) {
    // Every refusal of a value starts with "must ".
    const std::string marker = ": must ";
    const std::size_t at = parseError.find(marker);
    if (at == std::string::npos) {
        return parseError;
    }
    // Skips the colon and its space: "--rmsd: must be" splits at 6 and resumes at 8.
    return parseError.substr(0, at) + " " + parseError.substr(at + 2);
}

}  // namespace VelkorCli

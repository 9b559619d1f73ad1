// The command report_log: a cleaned copy of the log for a problem report. Both log files are
// joined, cut to their last 400,000 bytes from a line start, e-mail addresses are masked as
// "<address>", and the result is written to report/tovrel-log.txt in the local folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.h"
#include "templates/file_att.h"

namespace tovrel::commands {

// The report's size bound, in bytes of log text.
inline constexpr std::size_t kReportBytes = 400'000;

// Answers the written report file, or none when the logs are empty or blank.
Result<std::optional<templates::FileAtt>> report_log();
// The same with the two folders given (the data folder holding the logs and the local
// application folder that receives report/).
Result<std::optional<templates::FileAtt>> report_log_in(const std::filesystem::path& data_dir,
                                                        const std::filesystem::path& local_dir);

// The end of `text` kept for a report: at most kReportBytes, starting after the first line
// feed at or after the cut when there is one.
std::string report_tail(std::string text);

// Replaces every e-mail address (a run of letters, numbers and "._%+-", an at sign, and a
// run of the same whose text holds a dot) by "<address>"; all else is copied unchanged.
std::string mask_addresses(std::string_view text);

}  // namespace tovrel::commands

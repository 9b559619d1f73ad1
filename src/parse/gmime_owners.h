// Owners for the GMime objects the parser creates, so that no path frees them by hand.
// GMime objects are GObjects (g_object_unref); a few plain structs have their own free.
#pragma once

#include <gmime/gmime.h>

#include <memory>

namespace tovrel::parse {

template <auto Fn>
struct Deleter {
  void operator()(auto* p) const { Fn(p); }
};

using GObjectDeleter = Deleter<g_object_unref>;
using MimeMessage = std::unique_ptr<GMimeMessage, GObjectDeleter>;
using MimeStream = std::unique_ptr<GMimeStream, GObjectDeleter>;
using MimeParser = std::unique_ptr<GMimeParser, GObjectDeleter>;
using AddressList = std::unique_ptr<InternetAddressList, GObjectDeleter>;
using DateTime = std::unique_ptr<GDateTime, Deleter<g_date_time_unref>>;
using GCharPtr = std::unique_ptr<gchar, Deleter<g_free>>;

}  // namespace tovrel::parse

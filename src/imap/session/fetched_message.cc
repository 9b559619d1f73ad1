/*
 * Copies one parsed FETCH response into a FetchedMessage with strings of its own, so the result
 * does not depend on libetpan's list. fetched_message_of() walks the items and hands flags to
 * flag_names() and static items to read_static(), while the CONDSTORE item is read in place. Items
 * of other kinds are passed over, and null pointers leave their field unset.
 */
#include "imap/session/fetched_message.h"

#include <ctime>

#include "lib/text.h"

namespace tovrel::imap {
namespace {

// A keyword or extension without text does not fail: the first gives an empty name, the second a
// lone backslash. A type not listed also gives an empty name.
std::string flag_name(const mailimap_flag& f) {
  switch (f.fl_type) {
    case MAILIMAP_FLAG_ANSWERED:
      return "\\Answered";
    case MAILIMAP_FLAG_FLAGGED:
      return "\\Flagged";
    case MAILIMAP_FLAG_DELETED:
      return "\\Deleted";
    case MAILIMAP_FLAG_SEEN:
      return "\\Seen";
    case MAILIMAP_FLAG_DRAFT:
      return "\\Draft";
    case MAILIMAP_FLAG_KEYWORD:
      return f.fl_data.fl_keyword != nullptr ? f.fl_data.fl_keyword : "";
    case MAILIMAP_FLAG_EXTENSION:
      // The stored text lacks the backslash, so it is put back: "Foo" becomes "\Foo".
      return f.fl_data.fl_extension != nullptr ? std::string("\\") + f.fl_data.fl_extension : "\\";
    default:
      return "";
  }
}

void read_static(const mailimap_msg_att_static& s, FetchedMessage& out) {
  switch (s.att_type) {
    case MAILIMAP_MSG_ATT_UID:
      out.uid = s.att_data.att_uid;
      break;
    case MAILIMAP_MSG_ATT_RFC822_SIZE:
      out.size = s.att_data.att_rfc822_size;
      break;
    case MAILIMAP_MSG_ATT_INTERNALDATE:
      if (s.att_data.att_internal_date != nullptr) out.internal_date = unix_seconds(*s.att_data.att_internal_date);
      break;
    case MAILIMAP_MSG_ATT_BODY_SECTION:
      if (const mailimap_msg_att_body_section* b = s.att_data.att_body_section) {
        if (b->sec_body_part != nullptr) {
          // Built from the length, not up to a NUL, because a message body may hold NUL bytes.
          out.section = std::string(b->sec_body_part, b->sec_length);
        } else if (b->sec_length == 0) {
          out.section = std::string();  // NIL, or an empty section
        }
      }
      break;
    default:
      break;
  }
}

}  // namespace

bool FetchedMessage::has_flag(std::string_view flag) const {
  for (const std::string& f : flags) {
    if (iequals_ascii(f, flag)) return true;
  }
  return false;
}

std::vector<std::string> flag_names(const mailimap_msg_att_dynamic& dynamic) {
  std::vector<std::string> names;
  if (dynamic.att_list == nullptr) return names;
  for (clistiter* it = clist_begin(dynamic.att_list); it != nullptr; it = clist_next(it)) {
    const auto* ff = static_cast<const mailimap_flag_fetch*>(clist_content(it));
    // This type is tested first because it stands for the flag by itself, without reading fl_flag.
    if (ff->fl_type == MAILIMAP_FLAG_FETCH_RECENT) {
      names.emplace_back("\\Recent");
    } else if (ff->fl_flag != nullptr) {
      names.push_back(flag_name(*ff->fl_flag));
    }
  }
  return names;
}

std::int64_t unix_seconds(const mailimap_date_time& d) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so July 1996 is stored as 96 and 6.
  tm.tm_year = d.dt_year - 1900;
  tm.tm_mon = d.dt_month - 1;
  tm.tm_mday = d.dt_day;
  tm.tm_hour = d.dt_hour;
  tm.tm_min = d.dt_min;
  tm.tm_sec = d.dt_sec;
  // The zone is written as a signed number of hours and minutes: -0700 is -700.
  const int zone = d.dt_zone < 0 ? -d.dt_zone : d.dt_zone;
  // The decimal digits are split, not divided by 60: 530 is 5 * 3600 + 30 * 60 = 19800 s.
  const std::int64_t offset = (zone / 100) * 3600 + (zone % 100) * 60;
  // timegm reads the fields as UTC whatever the process's time zone, so the offset still has to
  // come off. 02:44:25 -0700 has an offset of -25200 s; subtracting it gives 09:44:25 UTC.
  return static_cast<std::int64_t>(timegm(&tm)) - (d.dt_zone < 0 ? -offset : offset);
}

FetchedMessage fetched_message_of(const mailimap_msg_att& att) {
  FetchedMessage out;
  // Set before the list is looked at, so an answer without items still carries its number.
  out.seq = att.att_number;
  if (att.att_list == nullptr) return out;
  for (clistiter* it = clist_begin(att.att_list); it != nullptr; it = clist_next(it)) {
    const auto* item = static_cast<const mailimap_msg_att_item*>(clist_content(it));
    switch (item->att_type) {
      case MAILIMAP_MSG_ATT_ITEM_DYNAMIC:
        if (item->att_data.att_dyn != nullptr) {
          out.flags = flag_names(*item->att_data.att_dyn);
          out.has_flags = true;
        }
        break;
      case MAILIMAP_MSG_ATT_ITEM_STATIC:
        if (item->att_data.att_static != nullptr) read_static(*item->att_data.att_static, out);
        break;
      case MAILIMAP_MSG_ATT_ITEM_EXTENSION: {
        const mailimap_extension_data* ext = item->att_data.att_extension_data;
        // The extension is recognised by the address of its descriptor. Both this and the type
        // must match before the cast below, since ext_data is an untyped pointer.
        if (ext != nullptr && ext->ext_extension == &mailimap_extension_condstore &&
            ext->ext_type == MAILIMAP_CONDSTORE_TYPE_FETCH_DATA && ext->ext_data != nullptr) {
          out.modseq = static_cast<const mailimap_condstore_fetch_mod_resp*>(ext->ext_data)->cs_modseq_value;
        }
        break;
      }
      default:
        break;
    }
  }
  return out;
}

}  // namespace tovrel::imap

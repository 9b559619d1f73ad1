#include "parse/borrowed_stream.h"

#include <glib.h>

namespace tovrel::parse {
namespace {

void release_frame(gpointer array) {
  // The array only frames the caller's bytes: its frame goes, the bytes stay.
  g_byte_array_free(static_cast<GByteArray*>(array), FALSE);
}

}  // namespace

MimeStream borrowed_stream(std::string_view bytes) {
  if (bytes.size() > G_MAXUINT) return nullptr;
  // GLib takes the bytes over without copying them; GMime never writes to a stream it reads.
  GByteArray* frame = g_byte_array_new_take(reinterpret_cast<guint8*>(const_cast<char*>(bytes.data())), bytes.size());
  MimeStream stream(g_mime_stream_mem_new_with_byte_array(frame));
  // A memory stream that does not own its array leaves it alone when it goes; the frame goes
  // with the stream's own data, after the stream is finalised.
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
  g_object_set_data_full(G_OBJECT(stream.get()), "tovrel-borrowed-frame", frame, release_frame);
  return stream;
}

}  // namespace tovrel::parse

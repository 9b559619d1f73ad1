// The deleter of the unique_ptr owners of C library handles: Deleter<fn> frees with fn.
//
//   using SslPtr = std::unique_ptr<SSL, Deleter<SSL_free>>;
#pragma once

namespace tovrel {

template <auto Fn>
struct Deleter {
  void operator()(auto* p) const { Fn(p); }
};

}  // namespace tovrel

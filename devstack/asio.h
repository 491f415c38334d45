#pragma once

// Boost.Asio for the devstack. <utility> must come first: Boost 1.74 with g++ 12 in C++20 mode misses it.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

namespace solvane::devstack {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

} // namespace solvane::devstack

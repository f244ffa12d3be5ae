#pragma once
// The server calls behind the allow-list commands, one function per endpoint. Each is a request
// of ApiClient with its bearer key, envelope, time limit and failures; without a key nothing is
// sent; whether the account may change the list is the server's decision. Await the result
// before the client goes: the call reads it until it ends.
#include "core/api/api_client.hpp"
#include "core/api/records.hpp"

#include <boost/asio/awaitable.hpp>

#include <string_view>
#include <vector>

namespace parvel::api {

// GET /api/admin/members: the allow list, in the server's order.
boost::asio::awaitable<ApiResult<std::vector<Member>>> admin_members(const ApiClient& client);

// POST /api/admin/members with {"channelId"}: the whole list after the addition.
boost::asio::awaitable<ApiResult<std::vector<Member>>> admin_add(const ApiClient& client, std::string_view channel_id);

// DELETE /api/admin/members?ch=<channel id, form-encoded>: the whole list after the removal.
boost::asio::awaitable<ApiResult<std::vector<Member>>> admin_remove(const ApiClient& client,
                                                                    std::string_view channel_id);

}  // namespace parvel::api

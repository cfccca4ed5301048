// The assistant's "fetch_url" tool: one http or https page as cleaned text.
// It never reaches the local machine or a private network: the address
// text, the host's every resolved address and the address actually
// connected to are all vetted, the connection is pinned to the vetted
// addresses, redirects are not followed, and a body is read no further
// than its size limit.
#pragma once

#include <chrono>

#include "ai/tool_registry/registry.h"
#include "ai/tools/address_policy.h"
#include "framework/http_client.h"

namespace quirel {

class FetchUrlTool final : public ToolPlugin {
 public:
  // Tests inject a resolver and a connector to reach a stand-in on
  // loopback; the vetting applies to what the resolver answers.
  explicit FetchUrlTool(fetch::HostResolver resolver = fetch::system_resolve, HttpConnector connector = {});

  std::string name() const override;
  std::string description() const override;
  Json input_schema() const override;
  // Always a ToolResult with is_error false; a failure is told by its text.
  ToolOutcome execute(Json arguments, const ToolContext& context) const override;

  // The answer for one address.
  std::string answer_for(const std::string& url) const;

 private:
  fetch::HostResolver resolver_;
  HttpConnector connector_;
};

}  // namespace quirel

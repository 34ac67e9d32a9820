// Whether a download file may go to the printer, given the site's policy and
// the file's signature.
//
// Where the policy requires a signature for the file's type, only a good one
// lets the file through, whatever the user asks. Where it does not, an
// unsigned file goes ahead, but a signature that is there and bad is evidence
// of a changed file: it is refused unless the user forces it, and the force
// is recorded.
#pragma once

#include <string>
#include <string_view>

#include "qtl/trust/signature_check.h"
#include "qtl/trust/site_policy.h"

namespace qtl::trust {

struct TrustDecision {
    bool allowed = false;
    bool forced = false;  // allowed only because the user forced it
    std::string message;  // for a refusal: why and what to do
};

TrustDecision DecideDownload(const SitePolicy& policy, std::string_view typeKey,
                             const SignatureVerdict& verdict, bool force);

}  // namespace qtl::trust

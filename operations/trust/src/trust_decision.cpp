/*
 * Turns a policy and a signature verdict into a decision through early returns whose order is the
 * rule. A good signature passes at once, a required type then refuses whatever is left, and an
 * unsigned file passes after that. Only a bad signature on a type that needs none gets as far as
 * the test of `force`.
 */
#include "qtl/trust/trust_decision.h"

namespace qtl::trust {

TrustDecision DecideDownload(const SitePolicy& policy, std::string_view typeKey,
                             const SignatureVerdict& verdict, bool force) {
    TrustDecision decision;
    if (verdict.state == SignatureState::kGood) {
        decision.allowed = true;
        return decision;
    }
    if (policy.RequiresSignature(typeKey)) {
        // With failedClosed set, the message gives that problem, since the policy file may never
        // have asked for a signature on this type.
        std::string why = policy.failedClosed.empty()
                              ? "the site's policy (" + (policy.folder / "policy.toml").string() +
                                    ") requires a good signature for files of type " +
                                    std::string(typeKey)
                              : "a good signature is required because the site's policy is "
                                "not trusted: " +
                                    policy.failedClosed;
        decision.message = "Refused: " + verdict.Text() + "; " + why +
                           ". Get the file with its signature from its maker; --force does "
                           "not override this.";
        return decision;
    }
    if (verdict.state == SignatureState::kUnsigned) {
        decision.allowed = true;
        return decision;
    }
    // Required types have already returned, so force cannot reach them.
    if (force) {
        decision.allowed = true;
        decision.forced = true;
        return decision;
    }
    decision.message = "Refused: " + verdict.Text() +
                       ". A bad signature means the file may have been changed; get it again "
                       "from its maker, or give --force to send it all the same.";
    return decision;
}

}  // namespace qtl::trust

/*
 * Holds the only delegate callback with a default body: a delegate that leaves challenges
 * unanswered cancels them, so the connection fails.
 */
#include "CKConnectionDelegate.h"

#include "CKAuthenticationChallenge.h"
#include "CKAuthenticationChallengeSender.h"

void CKConnectionDelegate::connectionDidReceiveAuthenticationChallenge(CKConnection *,
                                                                       const CKAuthenticationChallenge &challenge)
{
    challenge.sender()->cancelAuthenticationChallenge(challenge);
}

#pragma once

class CKAuthenticationChallenge;
class CKCredential;

// What answers a challenge: the connection that asked. Answers are taken on the main thread,
// during the challenge callback or later.
class CKAuthenticationChallengeSender
{
public:
    virtual ~CKAuthenticationChallengeSender() = default;

    virtual void useCredential(const CKCredential &credential, const CKAuthenticationChallenge &challenge) = 0;
    virtual void cancelAuthenticationChallenge(const CKAuthenticationChallenge &challenge) = 0;
};

#pragma once

class URLConnection;

// What a URLConnection tells its owner. The owner may destroy the connection
// inside the callback.
class URLConnectionDelegate
{
public:
    virtual ~URLConnectionDelegate() = default;

    // error is true when the request failed (for an XMLConnection: when the
    // reply gave no document).
    virtual void connectionDidFinishWithError(URLConnection * /*connection*/, bool /*error*/) {}
};

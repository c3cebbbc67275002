#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

// While it lives, libxml2 writes nothing on stderr from this thread: a
// damaged log is handled by its reader, and encoding errors would otherwise
// still reach stderr through the per-thread generic handler.
class QuietXmlErrors
{
public:
    QuietXmlErrors() : m_handler(xmlGenericError), m_context(xmlGenericErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, ignore);
    }
    ~QuietXmlErrors() { xmlSetGenericErrorFunc(m_context, m_handler); }

    QuietXmlErrors(const QuietXmlErrors &) = delete;
    QuietXmlErrors &operator=(const QuietXmlErrors &) = delete;

    // No network, no external entities, no messages.
    static constexpr int ParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

private:
    static void ignore(void *, const char *, ...) {}

    xmlGenericErrorFunc m_handler;
    void *m_context;
};

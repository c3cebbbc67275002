/*
 * Titles the placeholder localized "Loading..." with no icon, leaving that place for the spinner.
 */
#include "LoadingNode.h"

#include "platform/Localization.h"

LoadingNode::LoadingNode()
{
    updateTitleWithName(localized("Loading..."), QIcon());
}

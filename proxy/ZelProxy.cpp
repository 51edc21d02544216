// ZelProxy: the in-process server of the five camera property pages. The
// classes are offered, and registered, in this order; each is described as
// "<class name> property page".
#include <string>

#include "platform/com/comserver.h"
#include "proxy/AdditionalOptionPage1.h"
#include "proxy/AdditionalOptionPage2.h"
#include "proxy/ControlOptionPage1.h"
#include "proxy/PageClasses.h"
#include "proxy/VideoPocAmpOptionPage1.h"
#include "proxy/VideoPocAmpOptionPage2.h"

namespace {

using zelcam::com::ComServer;
using zelcam::vcl::createPropertyPage;

struct ZelProxyServer : ComServer {
    ZelProxyServer()
    {
        const ComServer::Creator creators[] = {
            createPropertyPage<TCustomPropertyPageVideoProcAmp1>,
            createPropertyPage<TCustomPropertyPageVideoProcAmp2>,
            createPropertyPage<TCustomPropertyPageControl1>,
            createPropertyPage<TCustomPropertyPageAdditional1>,
            createPropertyPage<TCustomPropertyPageAdditional2>,
        };
        for (size_t i = 0; i < kZelProxyPages.size(); ++i)
            addClass(kZelProxyPages[i].clsid, std::string(kZelProxyPages[i].className) + " property page",
                creators[i]);
    }
};

ComServer& server()
{
    static ZelProxyServer instance;
    return instance;
}

} // namespace

ZELCAM_COM_SERVER_EXPORTS(server())

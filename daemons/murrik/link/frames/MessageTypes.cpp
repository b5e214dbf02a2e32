#include "frames/MessageTypes.h"

#include <QDebug>

#include <algorithm>
#include <initializer_list>

namespace {

bool among(int type, std::initializer_list<int> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

bool isRequestType(int type)
{
    return among(type, {1, 3, 5, 8, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41, 44, 46, 50,
                        52, 54, 56, 68, 71, 73, 75});
}

} // namespace

bool isValidRequest(int type)
{
    if (isRequestType(type))
        return true;
    const bool quiet = (type >= 0 && type <= 47) || among(type, {53, 55, 57, 58, 59, 60, 61, 62, 63, 64, 65, 67, 69, 76, 77});
    if (!quiet)
        qWarning() << "isValidRequest" << "unknown type" << type;
    return false;
}

bool isValidResponse(int type)
{
    if (among(type, {59, 61, 63, 65, 67}))
        return true;
    const bool loud = (type >= 48 && type <= 52) || type == 66 || (type >= 70 && type <= 74) || type > 77;
    if (loud)
        qWarning() << "isValidResponse" << "unknown type" << type;
    return false;
}

bool checkResponse(int requestType, int receivedType)
{
    if (isRequestType(requestType))
        return receivedType == requestType + 1;
    if (among(requestType, {58, 60, 62, 64, 0, 7, 10, 77}))
        return false;
    if (among(requestType, {59, 61, 63}))
        qWarning() << "checkResponse" << "ICAN_TP_xxx_ID_RESP received" << requestType;
    else if (requestType == 65)
        qWarning() << "checkResponse" << "DTC_RESP received";
    else if (requestType == 67)
        qWarning() << "checkResponse" << "ICAN_ISOTP_ID_RESP received" << requestType;
    else
        qWarning() << "checkResponse" << "unknown type" << requestType;
    return false;
}

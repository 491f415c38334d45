/*
 * Re-emits the control API's traffic samples as status signals, with up as upload and down as
 * download.
 */
#include "engine_control/singbox_status_stream.h"

#include "engine_control/clash_api_service.h"

namespace solvane {

SingBoxStatusStream::SingBoxStatusStream(const ClashApiService& source, QObject* parent) : QObject(parent) {
    connect(&source, &ClashApiService::trafficStream, this, [this](const ClashTrafficData& sample) {
        emit status(SingBoxStatus{sample.up, sample.down});
    });
}

} // namespace solvane

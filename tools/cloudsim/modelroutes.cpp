/*
 * Registers the GET route for the generated car model; the first call builds its bytes once, and
 * later answers reuse them from memory.
 */
#include "cloudsim/modelroutes.h"

#include "cloudcore/constants.h"
#include "modelgen/carmodel.h"

SimAnswer modelAnswer()
{
    static const QByteArray model = buildCarGlb(CarVariant::Complete);
    return SimAnswer::raw(200, model, QStringLiteral("model/gltf-binary"));
}

void addModelRoutes(CloudSim& sim)
{
    sim.addRoute(QStringLiteral("model"), QStringLiteral("GET"),
                 constants::modelDownloadBaseURL() + constants::modelFileName(),
                 [](const SimRequest&) { return modelAnswer(); });
}

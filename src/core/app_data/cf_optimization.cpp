// The edge optimisation of the subscription: every CDN-fronted outbound (server "2.2.2.2") gets the best
// edge address found for its port.

#include "app_data/app_data_controller.h"

#include "edge/edge_plan.h"
#include "engine_control/singbox_service_adapter.h"
#include "infra/log.h"
#include "infra/preference_store.h"
#include "utils/lenient_json.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <vector>

namespace solvane {
namespace {

using Json = AppDataController::Json;

const QString kRunTag = QStringLiteral("CFOptimization");
const QString kTag = QStringLiteral("CF IP Optimizer");
const QString kSeparator = QStringLiteral("========================================");
const QString kThinSeparator = QStringLiteral("----------------------------------------");
// The first pass may use cached addresses and the default list; the later passes search random
// addresses only, and only for ports that are still without a result.
constexpr int kPasses = 3;

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Address and time are stored per port under separate keys. Both must be present for a cache hit,
// so they are written together.
QString cacheIpKey(int port) {
    return QStringLiteral("cf_optimized_ip_port_%1").arg(port);
}

QString cacheTimeKey(int port) {
    return QStringLiteral("cf_optimized_ip_time_port_%1").arg(port);
}

} // namespace

void AppDataController::reportCFProgress(const QString& line) const {
    if (onCFProgress)
        onCFProgress(line);
}

// Runs go through optimizationInFlight_, which is also what stopCFOptimization asks whether a run
// is active and how it waits for that run to end.
QCoro::Task<EdgeSearchOutcome> AppDataController::performCFOptimization() {
    co_return co_await optimizationInFlight_.run([this] { return runCFOptimization(); });
}

// Only signals. The run ends when it next checks its token, so a caller that needs it finished
// must await stopCFOptimization instead.
void AppDataController::cancelCFOptimization() {
    optimizationCancel_.cancel();
}

// Cancels first and then waits, so the wait lasts only until the run notices the token.
// OperationCancelled is the expected end here and is swallowed.
QCoro::Task<> AppDataController::stopCFOptimization() {
    cancelCFOptimization();
    // Without this test the call below would start a new run when none is active.
    if (!optimizationInFlight_.isRunning())
        co_return;
    try {
        co_await performCFOptimization();
    } catch (const OperationCancelled&) {
    }
}

// After every wait the run checks its own copy of the token first: once cancelled, this controller may be
// gone.
QCoro::Task<EdgeSearchOutcome> AppDataController::runCFOptimization() {
    const CancelToken cancel = optimizationCancel_;
    cancel.throwIfCancelled();
    try {
        // A preload that replaces the subscription during a run makes its result stale: run again on the new
        // one (the winners found so far come from the cache).
        for (;;) {
            if (!subscribeData_ || subscribeData_->empty()) {
                log(kRunTag, QStringLiteral("No subscribe data, skip"));
                co_return EdgeSearchOutcome::NothingToSearch;
            }
            // Stays false when the status query fails, so an unreachable service does not prevent
            // the optimisation.
            bool running = false;
            try {
                // When the callback is set it answers alone and the service is not queried.
                if (engineInUse_) {
                    running = engineInUse_();
                } else {
                    const QString status = co_await SingBoxServiceAdapter::getStatus();
                    running = status == QLatin1String("running");
                }
            } catch (const std::exception& e) {
                // A failure that arrives after cancellation leaves as OperationCancelled instead
                // of being logged as a status error.
                cancel.throwIfCancelled();
                log(kRunTag, QStringLiteral("getStatus check failed: %1").arg(errorText(e)));
            }
            cancel.throwIfCancelled();
            // A running engine keeps its configuration: nothing is searched, stored or announced.
            if (running) {
                log(kRunTag, QStringLiteral("SingBox is running, skip to avoid reload/reset"));
                co_return EdgeSearchOutcome::NothingToSearch;
            }
            // The subscription may have been cleared while the status was awaited. Going round
            // again lets the check at the top of the loop log it and return.
            if (!subscribeData_ || subscribeData_->empty())
                continue;

            log(kRunTag, QStringLiteral("Starting CF IP optimization..."));
            // Taken right before the search, with no wait in between, so the number belongs to
            // exactly the data handed over. If it differs afterwards, the result was computed from
            // an older subscription and is dropped.
            const quint64 generation = subscribeGeneration_;
            EdgeRewrite rewrite = co_await optimizeCFIPInConfig(*subscribeData_, cancel);
            cancel.throwIfCancelled();
            if (generation != subscribeGeneration_) {
                log(kRunTag, QStringLiteral("Subscription replaced during optimization, running again"));
                continue;
            }
            // Reached for each outcome the search returns, not just Found. With NothingToSearch or
            // NoneFound the configuration is still stored and saved, so the saved text follows the
            // current subscription.
            subscribeData_ = std::move(rewrite.config);
            // Emitted once the new data is in place but before the saved text is set, so a
            // directly connected slot should read subscribeData_ rather than the saved JSON.
            emit subscribeDataChanged();
            const QString text = QString::fromStdString(subscribeData_->dump());
            setOptimizedConfigJson(text);
            log(kRunTag, QStringLiteral("Complete! Config saved (%1 bytes)").arg(text.size()));
            co_return rewrite.outcome;
        }
    } catch (const OperationCancelled&) {
        // Passed on without touching a member, because the controller may no longer exist.
        throw;
    } catch (const std::exception& e) {
        log(kRunTag, QStringLiteral("Error: %1\n%2")
                         .arg(errorText(e), QStringLiteral("at AppDataController::performCFOptimization")));
        // An unexpected error drops the saved text, so no result of an earlier run is left to pass
        // for the current one.
        setOptimizedConfigJson(std::nullopt);
        co_return EdgeSearchOutcome::NoneFound;
    }
}

QCoro::Task<AppDataController::EdgeRewrite> AppDataController::optimizeCFIPInConfig(Json config,
                                                                                    CancelToken cancel) {
    try {
        const qint64 startTime = QDateTime::currentMSecsSinceEpoch();
        reportCFProgress(tr("检测 CF CDN 节点..."));
        edgeChoices_.clear();

        const std::optional<EdgePlan> plan = planEdgeRewrite(config);
        if (!plan) {
            log(kTag, QStringLiteral("No outbounds found, skip optimization"));
            co_return EdgeRewrite{std::move(config), EdgeSearchOutcome::NothingToSearch};
        }
        const int total = plan->total;
        const std::vector<EdgePortGroup>& groups = plan->groups;
        const Json& outbounds = config["outbounds"];

        if (total == 0) {
            log(kTag, QStringLiteral("No CF CDN nodes (2.2.2.2) found, skip optimization"));
            reportCFProgress(tr("未发现 CF CDN 节点，跳过优选"));
            co_return EdgeRewrite{std::move(config), EdgeSearchOutcome::NothingToSearch};
        }
        log(kTag, QStringLiteral("Found %1 CF CDN nodes").arg(total));
        if (groups.empty()) {
            log(kTag, QStringLiteral("No valid CF CDN nodes with SNI, skip optimization"));
            reportCFProgress(tr("未找到有效的 CF CDN 节点（缺少 SNI）"));
            co_return EdgeRewrite{std::move(config), EdgeSearchOutcome::NothingToSearch};
        }

        const int required = int(std::ceil(total / 2.0));
        log(kTag, QStringLiteral("Grouped into %1 port(s)").arg(groups.size()));
        log(kTag, QStringLiteral("Total nodes: %1, Required success: %2").arg(total).arg(required));
        reportCFProgress(tr("发现 %1 个不同端口（共 %2 个节点）").arg(groups.size()).arg(total));

        const CloudflareIPOptimizer optimizer =
            co_await CloudflareIPOptimizer::fromSettings(settings_, edgeLimits_, cancel);
        const qint64 maxAgeMs = qint64(settings_.edgeCacheMaxAgeHours) * 3600 * 1000;
        std::vector<std::pair<int, QString>> results; // port → edge address, in the order found
        const auto groupOf = [&groups](int port) -> const EdgePortGroup& {
            return *std::find_if(groups.begin(), groups.end(),
                                 [port](const EdgePortGroup& g) { return g.port == port; });
        };
        std::vector<EdgePortGroup> pending = groups;

        for (int pass = 1; pass <= kPasses; ++pass) {
            const int pendingCount = int(pending.size());
            log(kTag, kSeparator);
            log(kTag, QStringLiteral("Round %1/%2: Processing %3 port groups")
                          .arg(pass)
                          .arg(kPasses)
                          .arg(pendingCount));
            reportCFProgress(tr("第 %1 轮优选：处理 %2 个端口").arg(pass).arg(pendingCount));
            std::vector<EdgePortGroup> failed;

            for (int index = 1; index <= pendingCount; ++index) {
                const EdgePortGroup& group = pending[std::size_t(index - 1)];
                const int port = group.port;
                const QString firstTag = lenient::textAt(outbounds[group.outbounds.front()], "tag")
                                             .value_or(QStringLiteral("unnamed"));
                const auto known = plan->sniByTag.find(firstTag);
                const QString sni = known != plan->sniByTag.end() ? known->second : settings_.fallbackTestSni;

                log(kTag, kThinSeparator);
                log(kTag, QStringLiteral("Processing port %1/%2 (Round %3)")
                              .arg(index)
                              .arg(pendingCount)
                              .arg(pass));
                log(kTag, QStringLiteral("  Port: %1").arg(port));
                log(kTag, QStringLiteral("  Test SNI: %1").arg(sni));
                log(kTag, QStringLiteral("  Nodes: %1").arg(group.outbounds.size()));
                reportCFProgress(
                    tr("[轮%1] [%2/%3] 优选端口 %4...").arg(pass).arg(index).arg(pendingCount).arg(port));

                if (pass == 1) {
                    const auto cachedIp = preferences_->getString(cacheIpKey(port));
                    const auto cachedAt = preferences_->getInt(cacheTimeKey(port));
                    const qint64 age = cachedAt ? startTime - *cachedAt : -1;
                    if (cachedIp && !cachedIp->isEmpty() && cachedAt && age >= 0 && age < maxAgeMs) {
                        log(kTag, QStringLiteral("Using cached IP for port %1: %2 (age: %3h)")
                                      .arg(port)
                                      .arg(*cachedIp, QString::number(double(age) / 3600000.0, 'f', 1)));
                        reportCFProgress(tr("✅ 使用缓存 端口%1 -> %2").arg(port).arg(*cachedIp));
                        results.emplace_back(port, *cachedIp);
                        continue;
                    }
                }

                // A named function, not a temporary: g++ 12 destroys some temporaries of a co_await operand
                // twice.
                const CloudflareIPOptimizer::Progress progress =
                    [this, port, pass, index, pendingCount](const QString& stage, int done, int count) {
                        log(kTag,
                            QStringLiteral("[port %1] %2: %3/%4").arg(port).arg(stage).arg(done).arg(count));
                        reportCFProgress(tr("[轮%1] [%2/%3] %4: %5/%6")
                                             .arg(pass)
                                             .arg(index)
                                             .arg(pendingCount)
                                             .arg(stage)
                                             .arg(done)
                                             .arg(count));
                    };

                std::optional<QString> ip;
                try {
                    if (pass == 1) {
                        ip = co_await optimizer.findBestIPFromDefaults(progress, port, sni);
                        if (!ip) {
                            log(kTag, QStringLiteral("Default list failed for port %1, trying random IPs...")
                                          .arg(port));
                            reportCFProgress(tr("[轮%1] 默认列表失败，尝试随机 IP...").arg(pass));
                            ip = co_await optimizer.findBestIPAuto(pass + 1, progress, port, sni);
                        }
                    } else {
                        log(kTag,
                            QStringLiteral("Retry %1 for port %2 with random IPs...").arg(pass).arg(port));
                        reportCFProgress(tr("[轮%1] 重试端口 %2（随机 IP）...").arg(pass).arg(port));
                        ip = co_await optimizer.findBestIPAuto(pass + 1, progress, port, sni);
                    }
                } catch (const OperationCancelled&) {
                    throw;
                } catch (const std::exception& e) {
                    log(kTag, QStringLiteral("Optimization failed for port %1 (Round %2): %3")
                                  .arg(port)
                                  .arg(pass)
                                  .arg(errorText(e)));
                    reportCFProgress(
                        tr("❌ [轮%1] 端口%2 优选失败: %3").arg(pass).arg(port).arg(errorText(e)));
                    ip.reset();
                }

                if (!ip) {
                    log(kTag,
                        QStringLiteral("❌ No valid CF IP found for port %1 (Round %2)").arg(port).arg(pass));
                    reportCFProgress(tr("❌ [轮%1] 端口%2 未找到有效 IP").arg(pass).arg(port));
                    failed.push_back(group);
                    continue;
                }
                log(kTag,
                    QStringLiteral("✅ Best IP for port %1: %2 (Round %3)").arg(port).arg(*ip).arg(pass));
                reportCFProgress(tr("✅ [轮%1] 端口%2 -> %3").arg(pass).arg(port).arg(*ip));
                preferences_->setString(cacheIpKey(port), *ip);
                preferences_->setInt(cacheTimeKey(port), startTime);
                results.emplace_back(port, *ip);
            }

            int succeeded = 0;
            for (const auto& [port, ip] : results)
                succeeded += int(groupOf(port).outbounds.size());
            log(kTag, QStringLiteral("Round %1 complete: %2/%3 nodes succeeded")
                          .arg(pass)
                          .arg(succeeded)
                          .arg(total));
            reportCFProgress(tr("第 %1 轮完成：%2/%3 个节点成功").arg(pass).arg(succeeded).arg(total));
            if (succeeded >= required) {
                log(kTag, QStringLiteral("✅ Success rate met: %1/%2 >= %3")
                              .arg(succeeded)
                              .arg(total)
                              .arg(required));
                reportCFProgress(tr("✅ 成功率达标：%1/%2 个节点可用").arg(succeeded).arg(total));
                break;
            }
            if (!failed.empty() && pass < kPasses) {
                log(kTag, QStringLiteral("⚠️ Success rate not met: %1/%2 < %3")
                              .arg(succeeded)
                              .arg(total)
                              .arg(required));
                log(kTag, QStringLiteral("Will retry %1 failed groups in next round...").arg(failed.size()));
                reportCFProgress(tr("⚠️ 成功率不足，准备重试 %1 组...").arg(failed.size()));
                pending = std::move(failed);
                continue;
            }
            if (failed.empty())
                break;
            log(kTag, QStringLiteral("⚠️ Max retries reached, but success rate not met: %1/%2 < %3")
                          .arg(succeeded)
                          .arg(total)
                          .arg(required));
            reportCFProgress(
                tr("⚠️ 达到最大重试次数，成功率未达标：%1/%2").arg(succeeded).arg(total));
            break;
        }

        edgeChoices_.clear();
        for (const EdgePortGroup& group : groups) {
            const auto found = std::find_if(results.begin(), results.end(), [&group](const auto& result) {
                return result.first == group.port;
            });
            edgeChoices_.push_back({group.port, int(group.outbounds.size()),
                                    found != results.end() ? std::optional(found->second) : std::nullopt});
        }

        int updated = 0;
        for (const auto& [port, ip] : results)
            updated += rewriteEdgeGroup(config, groupOf(port), ip);
        log(kTag, kSeparator);
        if (results.empty()) {
            log(kTag, QStringLiteral("❌ Optimization found no edge: 0/%1 nodes updated").arg(total));
            reportCFProgress(tr("❌ 未找到可用入口：0/%1 个节点已更新").arg(total));
            co_return EdgeRewrite{std::move(config), EdgeSearchOutcome::NoneFound};
        }
        log(kTag, QStringLiteral("✅ Optimization complete: %1/%2 nodes updated").arg(updated).arg(total));
        reportCFProgress(tr("✅ 优选完成：%1/%2 个节点已更新").arg(updated).arg(total));
        co_return EdgeRewrite{std::move(config), EdgeSearchOutcome::Found};
    } catch (const OperationCancelled&) {
        throw;
    } catch (const std::exception& e) {
        log(kTag, QStringLiteral("Error during optimization: %1\n%2")
                      .arg(errorText(e), QStringLiteral("at AppDataController::optimizeCFIPInConfig")));
        reportCFProgress(tr("❌ CF IP 优选异常: %1").arg(errorText(e)));
        co_return EdgeRewrite{std::move(config), EdgeSearchOutcome::NoneFound};
    }
}

} // namespace solvane

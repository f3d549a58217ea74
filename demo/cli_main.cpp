// The command-line demo program: quorbel-cli against the local platform
// simulator, so that every command can be tried offline and without a
// display. It takes the simulator's information file (written by
// sim/simulator.py --info-file) with --platform-info before the command and
// trusts exactly the simulator's certificate authority. Without -C it works
// in the demo's own folder (demo_folder()), the window demo's, never in the
// folder it was started in.

#include "cli/program.h"
#include "platform.h"
#include "schedule/schedule.h"
#include "simulatorinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char *argv[])
{
    // Taken out before the program reads its arguments, so that the product's
    // command line stays exactly as it is.
    QString infoPath;
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--platform-info") == 0 && i + 1 < argc)
            infoPath = QString::fromLocal8Bit(argv[++i]);
        else if (std::strncmp(argv[i], "--platform-info=", 16) == 0)
            infoPath = QString::fromLocal8Bit(argv[i] + 16);
        else
            rest.push_back(argv[i]);
    }
    const auto asks_for_help = [&rest] {
        for (size_t i = 1; i < rest.size(); ++i) {
            if (std::strcmp(rest[i], "--help") == 0 || std::strcmp(rest[i], "-h") == 0 ||
                std::strcmp(rest[i], "--version") == 0)
                return true;
        }
        return false;
    };
    // Help needs no simulator: it is the program's own, as quorbel-cli prints it.
    if (infoPath.isEmpty() && !asks_for_help()) {
        const QString usage =
            QStringLiteral("用法：%1 --platform-info 模拟器信息文件 命令 [选项]（命令与 quorbel-cli 相同）")
                .arg(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName());
        std::fprintf(stderr, "%s\n", usage.toUtf8().constData());
        return 64;
    }
    if (!infoPath.isEmpty())
        infoPath = QFileInfo(infoPath).absoluteFilePath(); // --dir changes the working folder later
    int count = int(rest.size());
    rest.push_back(nullptr);
    return cli::run(count, rest.data(), [&infoPath](bool folderGiven, QString *error) {
        if (infoPath.isEmpty()) {
            *error = QStringLiteral("没有给出 --platform-info：请先用 scripts/cli-demo.sh 启动模拟器");
            return false;
        }
        SimulatorInfo info;
        if (!read_simulator_info(infoPath, &info, error) || !platform::use_other_platform(info.base, info.ca, error))
            return false;
        // A browser keeps the simulator's cookies for its own domain, which import then looks for.
        if (!info.domain.isEmpty())
            platform::use_other_cookie_domain(info.domain);
        // A daily run it sets up runs this program, against the same simulator.
        schedule::set_program({QCoreApplication::applicationFilePath(), {QStringLiteral("--platform-info"), infoPath}});
        if (folderGiven)
            return true;
        const QString folder = demo_folder(error);
        if (folder.isEmpty())
            return false;
        if (!QDir::setCurrent(folder)) {
            *error = QStringLiteral("无法进入演示文件夹 %1").arg(folder);
            return false;
        }
        return true;
    });
}

// The real message box of veltrix.exe, on a virtual X display under Wine: it
// must appear titled "Veltrix", show what to do about the failure, hold the
// run until it is closed, and the run must then fail. Screenshots, and the
// box's text beside each, go to the test's output folder.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "tests/e2e/harness.h"

namespace veltrix::e2e {
namespace {

using namespace std::chrono_literals;

// A virtual X server on a display number it picks itself.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const int nul = ::open("/dev/null", O_RDWR);
      ::dup2(nul, 0);
      ::dup2(nul, 1);
      ::dup2(nul, 2);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes its display number once it takes connections.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    while (::poll(&ready, 1, 15000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // Empty when the server did not start.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Only the Windows launcher shows a real box: a run narrowed to the native
// target has none of these cases.
class MessageBox : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    target = FindTarget(GetParam());
    ASSERT_FALSE(display.name().empty()) << "Xvfb could not start a virtual display";
    // Wine binds its session to the display of the first program started in it.
    WaitForWineServer();
    // Unmanaged windows: with no window manager, Wine draws the title bar itself.
    ASSERT_EQ(Wine({"reg", "add", kX11Key, "/v", "Managed", "/d", "N", "/f"}, X()).exitCode, 0);
    fs::create_directories(kOutput);
  }
  void TearDown() override {
    if (!target || display.name().empty()) return;
    Wine({"reg", "delete", kX11Key, "/v", "Managed", "/f"}, X());
    WaitForWineServer();
  }

  Environment X() const { return {{"DISPLAY", display.name()}}; }
  Outcome X11Tool(const std::vector<std::string>& argv) const { return RunProcess(argv, X(), {}, 20s); }

  // Waits for the launcher's box, shoots the screen, keeps its text in
  // `shown`, presses Enter and answers how the launcher ended.
  Outcome CloseTheBox(Process& launcher, const std::string& shot) {
    std::string window;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (window.empty() && launcher.Running() && std::chrono::steady_clock::now() < deadline) {
      const std::string found = X11Tool({"xdotool", "search", "--name", "^Veltrix$"}).output;
      window = Trimmed(found.substr(0, found.find('\n')));
      if (window.empty()) std::this_thread::sleep_for(200ms);
    }
    EXPECT_FALSE(window.empty()) << "no window titled Veltrix appeared";
    if (window.empty()) return launcher.Wait(1s);
    std::this_thread::sleep_for(500ms);  // let it paint
    const fs::path png = fs::path(kOutput) / shot;
    fs::remove(png);
    EXPECT_EQ(X11Tool({"import", "-window", "root", png.string()}).exitCode, 0);
    EXPECT_GT(fs::exists(png) ? fs::file_size(png) : 0, 0u);
    const fs::path text = png.string() + ".txt";
    fs::remove(text);
    const fs::path boxtext = target->runexact.parent_path() / "boxtext.exe";
    EXPECT_EQ(Wine({boxtext.string(), "Veltrix", WindowsPath(text)}, X()).exitCode, 0) << "the box's text is unread";
    shown = ReadFile(text).value_or("");
    // The system's text names what it is about: none of its inserts ("%1") stands bare.
    for (auto at = shown.find('%'); at != std::string::npos; at = shown.find('%', at + 1)) {
      EXPECT_FALSE(at + 1 < shown.size() && shown[at + 1] >= '1' && shown[at + 1] <= '9') << shown;
    }
    EXPECT_TRUE(launcher.Running()) << "the box must hold the run until it is closed";
    X11Tool({"xdotool", "windowfocus", "--sync", window});
    EXPECT_EQ(X11Tool({"xdotool", "key", "Return"}).exitCode, 0);
    return launcher.Wait(30s);
  }

  static constexpr const char* kX11Key = "HKCU\\Software\\Wine\\X11 Driver";
  static constexpr const char* kOutput = VELTRIX_TEST_OUTPUT;
  std::optional<Target> target;
  VirtualDisplay display;
  std::string shown;  // the text of the last box closed
};

// The start of each paragraph the box shows, in order; the last one is the
// system's own line.
void ExpectParagraphs(const std::string& shown, const std::vector<std::string>& starts) {
  std::size_t at = 0;
  for (const std::string& start : starts) {
    EXPECT_EQ(shown.compare(at, start.size(), start), 0) << "expected \"" << start << "\" in:\n" << shown;
    const auto next = shown.find("\n\n", at);
    at = next == std::string::npos ? shown.size() : next + 2;
  }
  EXPECT_EQ(at, shown.size()) << "more paragraphs than expected:\n" << shown;
}

TEST_P(MessageBox, AMissingRuntimeShowsTheBoxAndTheRunFails) {
  Install install(*target, /*withRuntime=*/false);
  install.SetEnvironment("DISPLAY", display.name());
  const auto launcher = install.Start("");
  const Outcome outcome = CloseTheBox(*launcher, "runtime-missing.png");
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_NE(outcome.exitCode, 0);
  ExpectParagraphs(shown, {"Veltrix could not start.", "The Java runtime that comes with Veltrix is missing or damaged.",
                           "Reinstall Veltrix",
                           "Cannot start \"" + install.LauncherPath(install.folder()) + "\\lib\\jre\\bin\\javaw.exe\": "});
}

TEST_P(MessageBox, AFailureBeforeTheLaunchShowsTheBoxAndNothingStarts) {
  Install install(*target);
  const fs::path doc = install.scratch() / "doc.dat";
  WriteFile(doc, "scene");
  install.Lock(install.folder());
  install.SetEnvironment("DISPLAY", display.name());
  const auto launcher = install.Start(install.LauncherPath(doc));
  const Outcome outcome = CloseTheBox(*launcher, "install-folder-unwritable.png");
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_NE(outcome.exitCode, 0);
  EXPECT_FALSE(fs::exists(install.HandOff()));
  EXPECT_FALSE(install.RuntimeRecord(0ms));  // all it started has ended
  const std::string folder = "\"" + install.LauncherPath(install.folder()) + "\"";
  ExpectParagraphs(shown, {"Veltrix could not start, so \"" + install.LauncherPath(doc) + "\" was not opened.",
                           "Veltrix needs to change files in the folder " + folder,
                           "Install Veltrix for your user account with its installer.",
                           "Cannot create \"" + install.LauncherPath(install.HandOff()) + "\": "});
}

TEST_P(MessageBox, AFullDiskShowsTheBoxAskingForSpace) {
  Install install(*target);
  const fs::path doc = install.scratch() / "doc.dat";
  WriteFile(doc, "scene");
  // The install folder, launcher and runtime included, on a volume with no room left.
  const fs::path saved = install.scratch() / "install";
  fs::copy(install.folder(), saved, fs::copy_options::recursive);
  ASSERT_EQ(Shell("mount -t tmpfs -o size=16m veltrix-e2e '" + install.folder().string() + "'"), 0);
  install.AtCleanup([folder = install.folder()] { Shell("umount -l '" + folder.string() + "'"); });
  fs::copy(saved, install.folder(), fs::copy_options::recursive);
  Shell("dd if=/dev/zero of='" + (install.folder() / "filler").string() + "' bs=4096 2>/dev/null");
  install.SetEnvironment("DISPLAY", display.name());
  const auto launcher = install.Start(install.LauncherPath(doc));
  const Outcome outcome = CloseTheBox(*launcher, "disk-full.png");
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_NE(outcome.exitCode, 0);
  ExpectParagraphs(shown, {"Veltrix could not start, so \"" + install.LauncherPath(doc) + "\" was not opened.",
                           "There is not enough free space on the drive that holds \"" +
                               install.LauncherPath(install.folder()) + "\".",
                           "Free up space on that drive, then start Veltrix again.",
                           "Cannot write \"" + install.LauncherPath(install.HandOff()) + "\": "});
}

TEST_P(MessageBox, AnyOtherFailureShowsTheBoxAskingToStartAgain) {
  // Wine cannot tell the attributes of a Linux device in the runtime's
  // place: a failure of no kind the launcher knows.
  Install install(*target, /*withRuntime=*/false);
  fs::create_directories(install.folder() / "lib/jre/bin");
  fs::create_symlink("/dev/null", install.folder() / "lib/jre/bin/javaw.exe");
  install.SetEnvironment("DISPLAY", display.name());
  const auto launcher = install.Start("");
  const Outcome outcome = CloseTheBox(*launcher, "other-failure.png");
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_NE(outcome.exitCode, 0);
  ExpectParagraphs(shown, {"Veltrix could not start.", "Start Veltrix again. If it keeps failing, reinstall Veltrix.",
                           "Cannot start \""});
}

// The same box in each of the user's display languages, which Wine takes
// from the locale: a screenshot of each, with its text beside it, shows that
// the text has the glyphs it needs (from tools/setup: IPAGothic for Japanese,
// WenQuanYi Zen Hei for Chinese, Nanum Gothic for Korean).
TEST_P(MessageBox, TheBoxSpeaksTheUsersLanguage) {
  const struct {
    const char* locale;  // empty: the build's own, C.UTF-8
    const char* shot;
    std::string what, cause, next;  // {document}, {folder} as the tables have them
  } languages[] = {
      {"", "language-en.png", "Veltrix could not start, so \"{document}\" was not opened.",
       "Veltrix needs to change files in the folder \"{folder}\", but your user account is not allowed to.",
       "Install Veltrix for your user account with its installer. Or ask an administrator to give your user account "
       "permission to change files in that folder."},
      {"de_DE", "language-de.png", "Veltrix konnte nicht gestartet werden. „{document}“ wurde daher nicht geöffnet.",
       "Veltrix muss Dateien im Ordner „{folder}“ ändern. Ihr Benutzerkonto hat dafür keine Berechtigung.",
       "Installieren Sie Veltrix mit dem Installationsprogramm für Ihr Benutzerkonto. Oder bitten Sie einen "
       "Administrator, Ihrem Benutzerkonto die Berechtigung zum Ändern von Dateien in diesem Ordner zu geben."},
      {"ja_JP", "language-ja.png", "Veltrix を起動できなかったため、「{document}」は開かれていません。",
       "Veltrix はフォルダー「{folder}」のファイルを変更する必要がありますが、お使いのユーザー アカウントにはその権限がありません。",
       "Veltrix のインストーラーで、お使いのユーザー アカウント用に Veltrix をインストールしてください。または、"
       "このフォルダーのファイルを変更する権限をユーザー アカウントに与えるよう管理者に依頼してください。"},
      {"fr_FR", "language-fr.png", "Veltrix n'a pas pu démarrer. « {document} » n'a donc pas été ouvert.",
       "Veltrix doit modifier des fichiers dans le dossier « {folder} », mais votre compte "
       "d'utilisateur n'en a pas l'autorisation.",
       "Installez Veltrix pour votre compte d'utilisateur avec son programme d'installation. Vous "
       "pouvez aussi demander à un administrateur d'autoriser votre compte d'utilisateur à modifier "
       "les fichiers de ce dossier."},
      {"es_ES", "language-es.png", "Veltrix no se pudo iniciar, por lo que \"{document}\" no se abrió.",
       "Veltrix necesita cambiar archivos de la carpeta \"{folder}\", pero tu cuenta de usuario no "
       "tiene permiso para hacerlo.",
       "Instala Veltrix para tu cuenta de usuario con su instalador. O pide a un administrador que "
       "dé permiso a tu cuenta de usuario para cambiar archivos en esa carpeta."},
      {"it_IT", "language-it.png", "Impossibile avviare Veltrix. Per questo \"{document}\" non è stato aperto.",
       "Veltrix deve modificare file nella cartella \"{folder}\", ma il tuo account utente non ha "
       "l'autorizzazione per farlo.",
       "Installa Veltrix per il tuo account utente con il suo programma di installazione. In "
       "alternativa, chiedi a un amministratore di concedere al tuo account utente l'autorizzazione "
       "a modificare i file in quella cartella."},
      {"pt_BR", "language-pt.png", "Não foi possível iniciar o Veltrix, por isso \"{document}\" não foi aberto.",
       "O Veltrix precisa alterar arquivos na pasta \"{folder}\", mas sua conta de usuário não tem "
       "permissão para isso.",
       "Instale o Veltrix para sua conta de usuário com o instalador dele. Ou peça a um "
       "administrador que dê à sua conta de usuário permissão para alterar arquivos nessa pasta."},
      {"zh_CN", "language-zh.png", "Veltrix 无法启动，因此未能打开“{document}”。",
       "Veltrix 需要更改文件夹“{folder}”中的文件，但你的用户帐户没有此权限。",
       "请使用 Veltrix 的安装程序为你的用户帐户安装 Veltrix。或者，请管理员授予你的用户帐户更改此文件夹中文件的权限。"},
      {"ko_KR", "language-ko.png", "Veltrix를 시작할 수 없어서 '{document}'을(를) 열지 못했습니다.",
       "Veltrix가 '{folder}' 폴더의 파일을 변경해야 하지만, 사용자 계정에 그럴 권한이 없습니다.",
       "Veltrix 설치 프로그램으로 사용자 계정용 Veltrix를 설치하세요. 또는 관리자에게 이 폴더의 파일을 변경할 권한을 사용자 계정에 달라고 요청하세요."},
      {"ru_RU", "language-ru.png", "Не удалось запустить Veltrix, поэтому файл «{document}» не открыт.",
       "Veltrix нужно изменить файлы в папке «{folder}», но у вашей учетной записи нет на это прав.",
       "Установите Veltrix для своей учетной записи с помощью установщика Veltrix. Или попросите "
       "администратора дать вашей учетной записи право изменять файлы в этой папке."},
  };
  for (const auto& language : languages) {
    SCOPED_TRACE(language.shot);
    Install install(*target);
    if (*language.locale) InLocale(install, language.locale);
    const fs::path doc = install.scratch() / "doc.dat";
    WriteFile(doc, "scene");
    install.Lock(install.folder());
    install.SetEnvironment("DISPLAY", display.name());
    const auto launcher = install.Start(install.LauncherPath(doc));
    const Outcome outcome = CloseTheBox(*launcher, language.shot);
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_NE(outcome.exitCode, 0);
    const auto filled = [&](std::string text) {
      for (const auto& [placeholder, value] : {std::pair<std::string, std::string>{"{document}", install.LauncherPath(doc)},
                                               {"{folder}", install.LauncherPath(install.folder())}}) {
        if (const auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
      }
      return text;
    };
    ExpectParagraphs(shown, {filled(language.what), filled(language.cause), filled(language.next),
                             "Cannot create \"" + install.LauncherPath(install.HandOff()) + "\": "});
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, MessageBox, ::testing::ValuesIn(WindowsTargetNames()),
                         [](const auto& info) { return info.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MessageBox);

}  // namespace
}  // namespace veltrix::e2e

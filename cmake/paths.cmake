# The product's fixed installation tree, the one source of its folders and of the fixed files below
# them: `cmake --install` writes here, and install/install_paths.h (generated below from
# install_paths.h.in) gives the same folders and files to the code. The sandbox makes these folders private tmpfs mounts so that installing never touches the host.
include_guard(GLOBAL)
set(VORN_MAKER_DIR   /opt/orvanel)
set(VORN_ROOT        ${VORN_MAKER_DIR}/vorn)
set(VORN_BIN_DIR     ${VORN_ROOT}/bin)
set(VORN_LIB_DIR     ${VORN_ROOT}/lib64)
set(VORN_LIBEXEC_DIR ${VORN_ROOT}/libexec)
set(VORN_SHARED_DIR  ${VORN_ROOT}/shared)
set(VORN_LOC_DIR     ${VORN_SHARED_DIR}/loc)
set(VORN_MAKER_DATA_DIR /var/opt/orvanel)
set(VORN_DATA_DIR    ${VORN_MAKER_DATA_DIR}/vorn)
set(VORN_LOG_DIR     /var/log/orvanel/vorn)
set(VORN_USER_LOG_DIR ${VORN_LOG_DIR}-user)
set(VORN_ETC_DIR     /etc/opt/orvanel/vorn)
set(VORN_RUN_DIR     /var/run)

# The product's fixed files and folders below those roots, one row each: the name, the root and the
# entry below it, a folder's entry ending in "/". The code knows each as install::k<name> (the whole
# path) and install::k<name>Entry (the entry alone, for a tree that tests point elsewhere); CMake as
# VORN_FILE_<name>.
set(VORN_PRODUCT_FILES
  # the programs and what the launcher installs, checks and runs
  ServiceExecutable          VORN_LIBEXEC_DIR vorn
  GuiExecutable              VORN_LIBEXEC_DIR vorn-gui
  InstallScript              VORN_LIBEXEC_DIR install
  UninstallScript            VORN_LIBEXEC_DIR uninstall
  PrepareModuleScript        VORN_LIBEXEC_DIR prepare_module.sh
  WatchdogServer             VORN_LIBEXEC_DIR wdserver
  Starter                    VORN_LIBEXEC_DIR vorn-starter
  LauncherScript             VORN_LIBEXEC_DIR vorn_launcher.sh
  LauncherExecutable         VORN_LIBEXEC_DIR launcher
  CertManager                VORN_LIBEXEC_DIR cert-manager
  ControlToolExecutable      VORN_BIN_DIR     vorn-control
  IntegrityChecker           VORN_BIN_DIR     integrity_checker
  IntegrityCheckXml          VORN_BIN_DIR     integrity_check.xml
  SelinuxScript              VORN_BIN_DIR     vorn-selinux.pl
  SetupScript                VORN_BIN_DIR     vorn-setup.pl
  PatchManifest              VORN_ROOT        doc/manifest.ini
  IxaLicense                 VORN_ROOT        doc/ixa_license.%LANG%
  InitStorageDirectory       VORN_SHARED_DIR  init/storage/
  InitUpdatesDirectory       VORN_SHARED_DIR  init/updates/
  InitAvBasesDirectory       VORN_SHARED_DIR  init/updates/avbases/
  InitUpdatesDataDirectory   VORN_SHARED_DIR  init/updates/data/data/
  InitProductIni             VORN_SHARED_DIR  init/vorn.ini
  InitAgreementsIni          VORN_SHARED_DIR  init/agreements.ini
  ManifestSigningKey         VORN_ETC_DIR     manifest_signing_key.pem
  LauncherLog                VORN_LOG_DIR     vorn_launcher.log
  WdserverLog                VORN_LOG_DIR     vorn_wdserver.log
  PrepareModuleLog           VORN_LOG_DIR     prepare_module.log
  # the run directory
  ServicePidFile             VORN_RUN_DIR     vorn.pid
  ServiceReadyMarker         VORN_RUN_DIR     vorn.mrk
  ControlSocket              VORN_RUN_DIR     bl4control
  WatchdogSocket             VORN_RUN_DIR     wdserver.sock
  WatchdogPidFile            VORN_RUN_DIR     wdserver.pid
  # the install links and the upgrade's state in the data directory
  InstallCurrent             VORN_DATA_DIR    install-current
  InstallPrevious            VORN_DATA_DIR    install-previous
  InstallUpgrade             VORN_DATA_DIR    install-upgrade
  InstallFailed              VORN_DATA_DIR    install-failed
  UpgradeIni                 VORN_DATA_DIR    upgrade.ini
  # the data shared by the versions
  CommonDirectory            VORN_DATA_DIR    common/
  ProductIni                 VORN_DATA_DIR    common/vorn.ini
  AgreementsIni              VORN_DATA_DIR    common/agreements.ini
  PcidFile                   VORN_DATA_DIR    common/pcid
  InstallDateFile            VORN_DATA_DIR    common/install_date.txt
  OfflineEventsDirectory     VORN_DATA_DIR    common/offline-events/
  DumpsDirectory             VORN_DATA_DIR    common/dumps/
  UserDumpsDirectory         VORN_DATA_DIR    common/dumps-user/
  BackupDirectory            VORN_DATA_DIR    common/objects-backup/
  UpdatesDirectory           VORN_DATA_DIR    common/updates/
  AvBasesDirectory           VORN_DATA_DIR    common/updates/avbases/
  UpdatesDataDirectory       VORN_DATA_DIR    common/updates/data/data/
  # the data of one version
  PrivateDirectory           VORN_DATA_DIR    private/
  InstallLog                 VORN_DATA_DIR    private/install.log
  UpgradeDateFile            VORN_DATA_DIR    private/upgrade_date.txt
  ExportedSettings           VORN_DATA_DIR    private/exported_settings.ini
  IxaAcceptanceMarker        VORN_DATA_DIR    private/UseIXA.agreed
  ContainerMarker            VORN_DATA_DIR    private/.containerenv
  ScanContainersDirectory    VORN_DATA_DIR    private/scan-containers/
  BasesDirectory             VORN_DATA_DIR    private/bases/
  CacheDirectory             VORN_DATA_DIR    private/cache/
  TaskStore                  VORN_DATA_DIR    private/task_manager/tasks.bin
  PolicyIni                  VORN_DATA_DIR    private/policy.ini
  PatchesDirectory           VORN_DATA_DIR    private/patches
  InventoryStore             VORN_DATA_DIR    private/inventory
  BlockedHostsStore          VORN_DATA_DIR    private/blocked_hosts
  CustomCategoriesStore      VORN_DATA_DIR    private/custom_categories
  AntiPhishingSilentStore    VORN_DATA_DIR    private/anti_phishing_silent
  IxaStatistics              VORN_DATA_DIR    private/ixa_statistics.bin
  IxaSubmissions             VORN_DATA_DIR    private/ixa_submissions.txt
  MdrBlob                    VORN_DATA_DIR    private/mdr/blob.bin
  StorageDirectory           VORN_DATA_DIR    private/storage/
  EventsDatabase             VORN_DATA_DIR    private/storage/events.db
  AppSettingsFile            VORN_DATA_DIR    private/storage/appSettings.xml
  ContainerSettingsFile      VORN_DATA_DIR    private/storage/containerSettings.xml
  NetSettingsFile            VORN_DATA_DIR    private/storage/netSettings.xml
  TelvoPortsFile             VORN_DATA_DIR    private/storage/telvoPorts.xml
  CloudNetworkFile           VORN_DATA_DIR    private/storage/cloudNetwork.xml
  UserDatabaseDirectory      VORN_DATA_DIR    private/storage/kvdb-user/)

# The roots' names in the code.
set(VORN_ROOT_CONSTANT_VORN_ROOT        kProductDir)
set(VORN_ROOT_CONSTANT_VORN_BIN_DIR     kBinDir)
set(VORN_ROOT_CONSTANT_VORN_LIBEXEC_DIR kLibexecDir)
set(VORN_ROOT_CONSTANT_VORN_SHARED_DIR  kSharedDir)
set(VORN_ROOT_CONSTANT_VORN_DATA_DIR    kDataDir)
set(VORN_ROOT_CONSTANT_VORN_LOG_DIR     kLogDir)
set(VORN_ROOT_CONSTANT_VORN_ETC_DIR     kEtcDir)
set(VORN_ROOT_CONSTANT_VORN_RUN_DIR     kRunDir)

set(VORN_PRODUCT_FILE_CONSTANTS "")
set(files ${VORN_PRODUCT_FILES})
while(files)
  list(POP_FRONT files name root entry)
  set(VORN_FILE_${name} ${${root}}/${entry})
  string(APPEND VORN_PRODUCT_FILE_CONSTANTS
         "inline constexpr char k${name}Entry[] = \"${entry}\";\n"
         "inline constexpr auto k${name} = Join(${VORN_ROOT_CONSTANT_${root}}, \"/\", k${name}Entry);\n")
endwhile()
unset(files)

configure_file(${CMAKE_CURRENT_LIST_DIR}/install_paths.h.in
               ${PROJECT_BINARY_DIR}/generated/install/install_paths.h @ONLY)

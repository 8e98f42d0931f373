# `make package`: Debian packages built by CPack from the install rules, one per component:
# vesotrek (the program) and vesotrek-scale-sim (the simulated scale). Their dependencies come
# from the binaries (dpkg-shlibdeps), so they follow the libraries the build really links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesotrek)
set(CPACK_PACKAGE_VENDOR "Lintor")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VESOTREK_PACKAGE_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program scalesim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VESOTREK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME vesotrek)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION misc)
# The Russian standard buttons and the SQLite driver are loaded at run time, so shlibdeps cannot
# see them.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
"manage a packing shop's networked checkweighers
Vesotrek keeps the goods, operators and packing-task catalogues, finds the
checkweighers on the shop network, watches their live status, uploads
catalogues to them, downloads their weighing journals and turns them into
operator, goods and express reports saved as spreadsheets or JSON. The menu
has one entry per job.
.
Весотрек ведет каталоги товаров, операторов и заданий на фасовку, находит
весы в сети цеха, показывает их состояние, загружает в них каталоги,
выгружает журналы взвешиваний и строит по ним отчеты по операторам, по
товарам и экспресс-отчет в виде таблиц или JSON. В меню свой пункт для
каждой работы.")

set(CPACK_DEBIAN_SCALESIM_PACKAGE_NAME vesotrek-scale-sim)
set(CPACK_DEBIAN_SCALESIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_SCALESIM_DESCRIPTION
"simulated checkweigher for trying Vesotrek
A command-line program that plays one checkweigher, or a whole fleet, on
loopback addresses: it answers Vesotrek's status, upload and journal requests
and its network search, for trying the program without real scales.
.
Имитатор весов-контролеров для проверки Весотрека без настоящих весов: одни
или много весов на адресах 127.x.y.z.")

include(CPack)

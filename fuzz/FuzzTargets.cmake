# The libraries each fuzz target reaches, shared by the fuzz build (fuzz/) and the replay of the
# corpora in the test build (tests/fuzz). A target not named here links the model library.
set(TOVRIN_FUZZ_LINK_ItemDecoders tovrin_model)
set(TOVRIN_FUZZ_LINK_PackageExtraction tovrin_platform_linux)
set(TOVRIN_FUZZ_LINK_LaunchLinks tovrin_app_launch)
# The delegate's classification lives in the application library, which clang 14 does not
# compile (support/SharedTask.h); the replay of the test build checks it as well.
set(TOVRIN_FUZZ_REPLAY_LINK_LaunchLinks tovrin_app)
set(TOVRIN_FUZZ_REPLAY_DEFINITIONS_LaunchLinks TOVRIN_FUZZ_DELEGATE=1)
set(TOVRIN_FUZZ_LINK_InstanceMessages tovrin_app_launch)
set(TOVRIN_FUZZ_LINK_BridgeRequests tovrin_app_bridge_readers)
set(TOVRIN_FUZZ_LINK_ServiceAnswers tovrin_client tovrin_update)
set(TOVRIN_FUZZ_LINK_InstallerInputs tovrin_installation tovrin_platform_seal)
set(TOVRIN_FUZZ_LINK_StoreFiles tovrin_storage)

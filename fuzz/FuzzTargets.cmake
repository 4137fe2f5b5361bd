# The libraries each fuzz target reaches, shared by the fuzz build (fuzz/) and the replay of the
# corpora in the test build (tests/fuzz). A target not named here links the model library.
set(TOVRIN_FUZZ_LINK_ItemDecoders tovrin_model)
set(TOVRIN_FUZZ_LINK_PackageExtraction tovrin_platform_linux)
set(TOVRIN_FUZZ_LINK_LaunchLinks tovrin_app tovrin_app_launch)
set(TOVRIN_FUZZ_LINK_InstanceMessages tovrin_app_launch)
set(TOVRIN_FUZZ_LINK_BridgeRequests tovrin_model)
set(TOVRIN_FUZZ_LINK_ServiceAnswers tovrin_client tovrin_update)
set(TOVRIN_FUZZ_LINK_InstallerInputs tovrin_installation tovrin_platform_seal)
set(TOVRIN_FUZZ_LINK_StoreFiles tovrin_storage)

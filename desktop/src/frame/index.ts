// The app's frame: boot, the root view that switches between the account screens and the workspace, the
// workspace itself, and the configuration the build and the shell hand the page.
export { RootView } from './RootView';
export { Workspace, type WorkspaceProps } from './Workspace';
export { mountApp } from './boot';
export { type AppConfig, config, hasIdentityConfiguration } from './config';
export { createPlatform } from './platform';

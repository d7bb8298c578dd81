import { mount } from 'svelte';
import App from './App.svelte';
import { controls, transport } from './lib/playback';
import { createNativeTransport, setTransport } from './lib/shell';
import { pageStorage } from './lib/stores';
import { startPage } from './lib/startup';
import { installMockShell } from './mock';
import './styles/theme.css';

// The build mode decides the shell: the program's bridge in production builds, the mock
// shell on the development server and in tests.
if (import.meta.env.MODE === 'production') setTransport(createNativeTransport());
else installMockShell({ transport, controls });

await startPage(pageStorage());

const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');

export default mount(App, { target });

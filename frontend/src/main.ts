import { mount } from 'svelte';
import App from './App.svelte';
import { createNativeTransport, setTransport } from './lib/shell';
import { installMockShell } from './mock';
import './app.css';

// The build mode decides the shell: the program's bridge in production builds, the mock
// shell on the development server and in tests.
if (import.meta.env.MODE === 'production') setTransport(createNativeTransport());
else installMockShell();

const target = document.getElementById('app');
if (!target) throw new Error('the page has no #app element');

export default mount(App, { target });
